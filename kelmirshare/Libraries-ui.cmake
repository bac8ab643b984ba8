# The controls draw through the window layer's GDI (KelQtUi); JPEG files are written
# with libjpeg (libjpeg62-turbo-dev).
target_link_libraries(KelmirShare PUBLIC KelQtUi)
find_package(JPEG REQUIRED)
target_link_libraries(KelmirShare PRIVATE JPEG::JPEG)
