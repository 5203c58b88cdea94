// Data groups of form definitions from a fuzzer's input: label texts and extra codes from the
// target's own tables, kinds 0 to 9 (some unknown), lengths of either sign and now and then a
// huge maximum (a definition's maximum is not trusted), with the meta form's attribute values.
#pragma once

#include <vector>

#include "form_defs.h"
#include "fuzz_bytes.h"

template <class Code, class Text>
std::vector<formdefs::Group> fuzz_form_groups(fuzz_bytes& in, Code code, Text text) {
    std::vector<formdefs::Group> out(in.byte() % 3);
    for (formdefs::Group& g : out) {
        g.labels.resize(in.byte() % 3);
        for (formdefs::Label& l : g.labels) {
            l.text = text(in);
            for (int k = in.byte() % 3; k > 0; --k) l.kinds.push_back(BYTE(in.byte() % 10));
            for (int k = in.byte() % 3; k > 0; --k) l.codes.push_back(code(in));
            l.min = in.small();
            l.max = (in.byte() & 15) == 0 ? 1000000 : in.small();
        }
        g.min_match = in.word();
        g.verify = in.byte() & 1;
    }
    return out;
}
