// The supply the module has so far: no file side yet, so every request finds an empty
// list, the image triplets fail as unknown ones do and there is no task writer.
#include "DiskImportCore.h"
#include "DiskImportSupply.h"

namespace CDiskImport {
namespace {

class CEmptySupply : public ISupply {
public:
    explicit CEmptySupply(CCore& core) : m_core(core) {}
    void LoadNextImageFileDynamicStop() override {}
    TW_UINT16 ReadImageListFile() override { return 0; }
    TW_UINT16 LoadNextImageFileDynamic() override { return kResultListEmpty; }
    TW_UINT32 PagesRemaining() override { return 0; }
    TW_UINT16 DispatchImageEvent(TW_UINT16, TW_UINT16, TW_MEMREF) override {
        m_core.m_conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    TW_UINT16 WriteTaskFile(const char*, TW_UINT16* condition) override {
        *condition = TWCC_BUMMER;
        return TWRC_FAILURE;
    }
    void ClosePipe() override {}

private:
    CCore& m_core;
};

}  // namespace

std::unique_ptr<ISupply> CreateSupply(CCore& core) { return std::unique_ptr<ISupply>(new CEmptySupply(core)); }

void UnloadIjl() {}

}  // namespace CDiskImport
