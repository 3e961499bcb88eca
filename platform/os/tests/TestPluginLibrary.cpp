// A plug-in for the loading test: it needs a symbol that only the previously
// loaded host library provides, so it loads only when that one's symbols are
// global.
extern "C" int vx_os_test_host_value();

extern "C" __attribute__((visibility("default"))) int vx_os_test_plugin_value() {
    return vx_os_test_host_value() + 1;
}
