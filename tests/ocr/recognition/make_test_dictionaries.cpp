/*
 * Writes the test dictionary set into the given folder; exits with 2 on wrong usage, 1 on failure.
 */
#include <stdio.h>

#include "dict_maker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    if (!dictmaker::write_set(argv[1])) {
        fprintf(stderr, "cannot write the dictionary set into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
