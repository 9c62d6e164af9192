// The translation unit that precompiles the tests' common headers (CMakeLists.txt).
