// Test side of the O9ipCommon stand-in: make pages, fill them, read back what the units
// stored, script the host's answers and read its log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "O9ipCommon.h"

// Exported entries keep default visibility; the build hides everything else.
#pragma GCC visibility push(default)

namespace o9test {

void reset();  // drops every page, parameter, answer and log line
O9ipPage create_page(const PageInfo* info = nullptr);
void remove_page(O9ipPage page);
// Copies the pixels (rows of bytesPerLine, 0: unpadded) into a new host image of the stream.
bool set_image(O9ipPage page, int stream, int bpp, int width, int height, int resolution,
               const unsigned char* pixels = nullptr, int bytesPerLine = 0);
bool get_image(O9ipPage page, int stream, PageImageInfo* image);  // the stored descriptor
int last_store_kind(O9ipPage page, int stream);                   // 2 or 3; 0 before any store
int store_notices(O9ipPage page, int stream);                     // (3, -1) calls
// The next `count` image stores (kinds 2 and 3) into the stream fail with O9IP_E_NO_MEMORY.
void refuse_image_stores(O9ipPage page, int stream, int count);
bool get_page_info(O9ipPage page, PageInfo* info);
bool get_param(O9ipPage page, int stream, uint32_t id, int32_t* value);  // stream -1: the page's own
void set_param(O9ipPage page, int stream, uint32_t id, int32_t value);
const void* get_struct(O9ipPage page, uint32_t id);
void set_unit_param(int32_t unitId, uint32_t paramId, int32_t value);
void set_add_form_request(const AddFormRequest* request, int32_t mode);
void set_auto_profile_path(const std::string& folder);
void set_profile_answer(int32_t profile, int32_t answer);
void set_log_mask(uint32_t mask);
std::vector<std::string> log_lines();
std::vector<std::string> image_dumps();  // "tag WxH bpp res" per dumped image
size_t live_blocks();                    // host memory blocks not yet freed

}  // namespace o9test

#pragma GCC visibility pop
