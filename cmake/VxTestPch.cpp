// The one source of vx_test_pch (cmake/VxTest.cmake), the target that compiles the precompiled
// header the test programs share.
