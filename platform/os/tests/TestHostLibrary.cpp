// A library that plays the host program's part for the loading test: it
// exports a symbol that a plug-in loaded after it resolves against.
extern "C" __attribute__((visibility("default"))) int vx_os_test_host_value() {
    return 41;
}
