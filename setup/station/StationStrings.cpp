// The program's string table: English texts, and Japanese ones at id + 100.
#include "win32/resources.h"

// ShowMessage adds 100 to the id when the Japanese flag is set, so an English entry needs its
// partner at exactly that distance: 2004 pairs with 2104. For an id without an entry it shows no
// box and answers IDOK. A text must fit its 1024-byte buffer, counted in bytes, and a Japanese
// character takes more than one.
PLATFORM_STRING_TABLE(
    {1000, "The device construction has completed."},
    {1001, "There is no connected device."},
    {1003, "Are you sure you want to completely uninstall the STI Scanner Driver and all of its components?"},
    {1004, "You must restart your computer before the new settings will take effect."},
    {2003, "Can not execute the device construction\nbecause there is no authority to write in the wqscan32 "
           "folder.\nYou need to have Administrator authority to execute this command."},
    {2004, "WqtwSetup.exe is already running."},
    {2005, "There is no Melkora TWAIN configuration module (OXSCANNER.ID).\nPlease set it up again."},
    {2006, "MELKORA TWAIN32 is already running."},
    {1100, "デバイスを構築しました。"},
    {1101, "デバイスが接続されていません。"},
    {1103, "STIドライバとそのすべてのコンポーネントを完全に削除しますか？"},
    {1104, "正しくアンインストールするために、システムを再起動する必要があります。"},
    {2103, "wqscan32フォルダに書き込み権限がないため、デバイスの構築を実行できません。\n実行するには、Administrator権限が必要です。"},
    {2104, "WqtwSetup.exeは、起動中です。"},
    {2105, "MELKORA TWAIN構成モジュール(OXSCANNER.ID)が存在しません。\n再度、セットアップを行ってください。"},
    {2106, "MELKORA TWAIN32が、起動中です。"});
