# The mail bridge "sendmail" of the program folder (mailbridge/): it takes a mail
# handed over by CMapiSendMailApp and passes it to the sendmail interface.
add_executable(sendmail ${PROJECT_SOURCE_DIR}/mailbridge/Main.cpp)
target_link_libraries(sendmail PRIVATE KelmirShare)
