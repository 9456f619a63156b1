// Under a sanitizer, a property's case that crashes still ends its process as a bare crash does,
// so that the fixture's reports read the same in every build: the sanitizer leaves the fatal
// signals to the program instead of reporting them its own way. Nor are leaks looked for at
// exit: a case's process that exits was forked from a process with other threads, whose memory
// it has without the threads, which would read as leaks, take longer than the case's time limit
// and change the status the property sees. Nor does ThreadSanitizer wait its second at exit, which
// would make a case that exits run past its time limit.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0";
}
extern "C" const char* __tsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:atexit_sleep_ms=0";
}
