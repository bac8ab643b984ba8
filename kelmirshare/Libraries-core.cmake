# The library loads SarvineRes from its own folder at load time: build it always.
add_dependencies(KelmirShare SarvineRes)
