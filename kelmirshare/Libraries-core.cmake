# The library loads SarvineRes from its own folder at load time: build it always.
add_dependencies(KelmirShare SarvineRes)
# The library's calls to its own functions stay inside it, as a Windows DLL's do:
# a program or another library defining a function of the same name never takes
# their place.
target_link_options(KelmirShare PRIVATE "LINKER:-Bsymbolic-functions")
