/*
 * Holds the extraction table in force: at first a built-in one with null entries, which null
 * restores.
 */
#include "extraction_seam.h"

#include "memcorewrapper.h"

namespace {
const extraction_services no_bodies{};
const extraction_services* current = &no_bodies;
}  // namespace

const extraction_services& extraction_seam() { return *current; }

void extraction_seam_set(const extraction_services* services) { current = services ? services : &no_bodies; }
