// The deliverable is the whole control library; its exports are listed in VQ415T.map.
