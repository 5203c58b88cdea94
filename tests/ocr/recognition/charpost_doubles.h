#pragma once

#include "globaldata.h"

namespace charpost_double {
// The record globaldata_get answers (null: no record).
extern ocr_thread_data* thread;
}
