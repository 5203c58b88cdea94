// A language module of the profile tool without resources: the texts of the real modules
// are not part of this system, so the tool falls back to its own.
