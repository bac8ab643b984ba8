# The type library schema of the object model server (vyxman/VyxManager.idl) and its
# generator IdlGen. The generated headers (enumerations, interfaces, E_NOTIMPL bases)
# land in <build>/generated/vyxman/ and are included as "vyxman/VyxManager*.h"; the
# shared library uses the enumerations, the server the interfaces and the type tables
# (VyxManagerTables.cpp, compiled into VyxMan). The enumerations are declared in the
# shared library's namespace QelDataMan and in the global namespace.

add_executable(IdlGen ${CMAKE_CURRENT_LIST_DIR}/tools/IdlGen.cpp)
set_target_properties(IdlGen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VYX_GENERATED_ROOT ${CMAKE_BINARY_DIR}/generated)
set(VYX_GENERATED_DIR ${VYX_GENERATED_ROOT}/vyxman)
set(VYX_SCHEMA ${CMAKE_CURRENT_LIST_DIR}/VyxManager.idl)
set(VYX_GENERATED_FILES
  ${VYX_GENERATED_DIR}/VyxManagerEnums.h
  ${VYX_GENERATED_DIR}/VyxManager.h
  ${VYX_GENERATED_DIR}/VyxManagerNotImpl.h
  ${VYX_GENERATED_DIR}/VyxManagerTables.cpp)
add_custom_command(
  OUTPUT ${VYX_GENERATED_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VYX_GENERATED_DIR}
  COMMAND IdlGen ${VYX_SCHEMA} ${VYX_GENERATED_DIR} --enum-namespace QelDataMan
  COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${VYX_GENERATED_FILES}
  DEPENDS IdlGen ${VYX_SCHEMA}
  COMMENT "Generating the VyxManager headers and type tables"
  VERBATIM)
add_custom_target(VyxSchema DEPENDS ${VYX_GENERATED_FILES})
