// The unit tests' precompiled header is built with this unit; it has no code of its own.
