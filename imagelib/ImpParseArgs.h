// Splits a line into tokens (double-quoted tokens, one-character separators that are
// tokens of their own, double-byte characters of the Japanese code page) and reads named
// values from a tag-like text such as <img w=10 h=20>. Raises CImpException.
#pragma once

#include "ImpImage.h"

class PICTKIT_API CParseArgs {
public:
    // One name to look for with get_tag_string and the buffer its value goes to.
    struct TOKEN {
        const char* name;  // compared without regard to case
        char* buffer;
        unsigned size;
    };

    // The default separators, or the given set.
    explicit CParseArgs(const char* separators = nullptr);
    ~CParseArgs();

    // Null or empty is ignored.
    void SetSeparator(const char* separators);
    const char* GetSeparator() const;
    // Null is ignored.
    void SetLine(const char* line);
    // Splits the whole current line (after SetLine(line) when a line is given) into the
    // token array, replacing earlier tokens.
    void Parse(const char* line = nullptr);

    int size() const;
    // Null outside 0 to size() - 1.
    char* GetAt(int i) const;
    char** begin() { return m_rec.data; }
    char** end() { return m_rec.data + m_rec.count; }
    operator char**() { return m_rec.data; }

    // The next token from the read position, cut to size - 1 characters; null at the end
    // of the line or when size is 0. Without a buffer the token goes into a shared
    // 128-byte buffer; without separators the object's set is used.
    char* get_token(char* buffer, unsigned size, const char* separators = nullptr);
    // Stores the values of up to 31 names ("name = value", values joined over ';' with
    // ':'); 0 when requireAll is set and a name was not found, else 1.
    int get_tag_string(int count, TOKEN* tokens, int requireAll);

    static void set_token(TOKEN* token, const char* name, char* buffer, unsigned size);
    // The first character that is not white space, or null when none is left.
    static const char* skip_space(const char* text);
    int test();

    CParseArgs(const CParseArgs&) = delete;
    CParseArgs& operator=(const CParseArgs&) = delete;

private:
    struct Record : MEM_BUFFER<char*> {
        char* separators;  // the default set or a private copy
        char* line;        // private copy of the current line
        const char* pos;   // read position in it
    };

    void free_tokens();

    Record m_rec;
};
