// The simulated marketplace runs on the system's cpp-httplib, built without
// ThreadSanitizer: its own synchronisation is invisible, so what it does inside
// itself reads as races. Our code, including the server's handlers, stays checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libcpp-httplib.so\n";
}
