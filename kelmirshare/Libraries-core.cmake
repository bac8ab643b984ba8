# The library loads SarvineRes from its own folder at load time: build it always.
add_dependencies(KelmirShare SarvineRes)
# The library binds its own functions and data (-Bsymbolic, set for every shared
# library in the top CMakeLists.txt).
