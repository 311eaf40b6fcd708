// The loopback servers (the simulated marketplace, the tests' own) run on the system's
// cpp-httplib, built without ThreadSanitizer: its own synchronisation is invisible, so
// what it does inside itself reads as races. Our code, including the handlers, stays checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libcpp-httplib.so\n";
}
