// Read and Write of an image file: the format comes from the extension, and for reading
// from the file's first bytes when the extension names none.
#include <strings.h>

#include <tiffio.h>

#include "ImpUtil.h"
#include "file_internal.h"

namespace {

// Reads and writes image files by path and picks the codec for each. Read maps the extension to a
// Kind and looks at the file's first bytes only when the extension is unknown, so a known
// extension wins over differing content. Write goes by the extension alone, with TIFF as the
// fallback. TIFF files are opened here and handed to the overloads that take an open TIFF, while
// the other codecs get the path and their failure results are turned into CImpException.
enum class Kind { Unknown, Tiff, Bmp, Jpeg, Jpeg2000, Png };

// Searches the whole path for its last dot, so "scan.d/page" gives ".d/page", which matches no
// format. The result points into path, or is an empty string when there is no dot.
const char* extension_of(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot ? dot : "";
}

Kind kind_by_extension(const char* path) {
    const char* ext = extension_of(path);
    if (!strcasecmp(ext, ".tif") || !strcasecmp(ext, ".tiff")) return Kind::Tiff;
    if (!strcasecmp(ext, ".bmp")) return Kind::Bmp;
    if (!strcasecmp(ext, ".jpg")) return Kind::Jpeg;
    if (!strcasecmp(ext, ".j2k") || !strcasecmp(ext, ".jp2")) return Kind::Jpeg2000;
    if (!strcasecmp(ext, ".png")) return Kind::Png;
    // An unlisted spelling such as ".jpeg" ends here, which makes Read examine the content.
    return Kind::Unknown;
}

Kind kind_by_content(const char* path) {
    FILE* fp = std::fopen(imp_file::host_path(path).c_str(), "rb");
    if (!fp) return Kind::Unknown;
    BYTE head[128];
    size_t n = std::fread(head, 1, sizeof head, fp);
    std::fclose(fp);
    // A file of fewer than 128 bytes stays Unknown, whatever it starts with.
    if (n < sizeof head) return Kind::Unknown;
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (head[0] == 'B' && head[1] == 'M') return Kind::Bmp;
    // TIFF starts with its byte order, "II" or "MM"; the bytes after it are not checked here.
    if (head[0] == head[1] && (head[0] == 'I' || head[0] == 'M')) return Kind::Tiff;
    if (head[0] == 0xFF && head[1] == 0xD8) return Kind::Jpeg;
    if (std::memcmp(head, kPng, sizeof kPng) == 0) return Kind::Png;
    return Kind::Unknown;
}

// Closes a TIFF file on every way out.
struct TiffCloser {
    // Null after a failed open, in which case there is nothing to close.
    TIFF* tif;
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
};

}  // namespace

CImpImage& CImpImage::Read(const char* path, LONG page, tag_CImageInfo* info) {
    // Comes before the path check, so a call that fails resets the factor too.
    SetJpegReadSamplingFactor(0);
    if (!path || !*path) IMP_RAISE(IMP_ERR_INVALID_ARG);
    Kind kind = kind_by_extension(path);
    if (kind == Kind::Unknown) kind = kind_by_content(path);
    switch (kind) {
    case Kind::Tiff: {
        TiffCloser tc{TIFFOpen(imp_file::host_path(path).c_str(), "r")};
        if (!tc.tif) throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : %s : cannot open\n", __FILE__, path);
        // Pages count from 1 and libtiff directories from 0: page 3 selects directory 2. Page 1 or
        // below keeps the first directory, which TIFFOpen has already loaded.
        if (page >= 2 && !TIFFSetDirectory(tc.tif, (tdir_t)(page - 1)))
            throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : %s : cannot read %ld page\n", __FILE__, path,
                                (long)page);
        Read(tc.tif, info);
        return *this;
    }
    case Kind::Bmp:
        if (!imp_file::read_bmp(*this, path))
            throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : %s : BMP cannot open or read\n", __FILE__, path);
        return *this;
    case Kind::Jpeg:
        if (!imp_file::read_jpeg_file(*this, path, info))
            throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : %s : JPEG cannot open or read\n", __FILE__, path);
        return *this;
    case Kind::Jpeg2000:
        throw CImpException(IMP_ERR_FILE_READ, "JPEG2000 not supported", __LINE__);
    case Kind::Png:
        if (!imp_file::read_png_file(*this, path))
            throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : %s : PNG file cannot open or read\n", __FILE__,
                                path);
        return *this;
    default:
        // Also reached when the extension is unknown and the file cannot be opened, since
        // kind_by_content reports that as Unknown.
        throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s : %s : unknown\n", __FILE__, path);
    }
}

// The meaning of param depends on the format: for BMP a negative value turns on reduce, for JPEG 1
// to 100 is the quality and other values give 80, PNG ignores it, and TIFF passes it on.
const CImpImage& CImpImage::Write(const char* path, int param, tag_CImageInfo* info, int bottomUp) const {
    if (!path || !*path) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const char* ext = extension_of(path);
    if (!strcasecmp(ext, ".bmp")) {
        LONG rc = imp_file::write_bmp(*this, path, param < 0, bottomUp != 0);
        // write_bmp returns an error code, zero for success, and that code becomes the exception's
        // code.
        if (rc) throw CImpException(rc, __FILE__, __LINE__);
        return *this;
    }
    if (!strcasecmp(ext, ".jpg")) {
        int quality = param >= 1 && param <= 100 ? param : 80;
        if (!imp_file::write_jpeg_file(*this, path, quality, info, bottomUp != 0))
            throw CImpException(IMP_ERR_FILE_WRITE, __LINE__, "%s : %s : JPEG cannot open or write\n", __FILE__,
                                path);
        return *this;
    }
    if (!strcasecmp(ext, ".j2k")) throw CImpException(IMP_ERR_FILE_WRITE, "writing jpeg2000 is not supported", __LINE__);
    if (!strcasecmp(ext, ".png")) {
        // The depth is tested first, so an unsupported one raises before the PNG writer is called.
        if (!valid_bitcnt(bpp()) || !imp_file::write_png_file(*this, path))
            throw CImpException(IMP_ERR_FILE_WRITE, __LINE__, "%s : %s : PNG cannot open or write\n", __FILE__, path);
        return *this;
    }
    // Has to precede the TIFF fallback, whose "w" mode would create or truncate the file.
    if (ImpFilePath::Suffix(path, ".pdf")) throw CImpException(IMP_ERR_FILE_WRITE, "PDF not supported", __LINE__);
    TiffCloser tc{TIFFOpen(imp_file::host_path(path).c_str(), "w")};
    if (!tc.tif) throw CImpException(IMP_ERR_FILE_WRITE, __LINE__, "%s : %s : cannot open\n", __FILE__, path);
    Write(tc.tif, param, info, bottomUp);
    return *this;
}
