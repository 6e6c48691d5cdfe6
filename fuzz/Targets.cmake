# The fuzz targets: NAME (NAME.cpp defines LLVMFuzzerTestOneInput) and the libraries it links.
# scripts/fuzz builds them with libFuzzer (fuzz/CMakeLists.txt); the test suite builds each into a
# replay program that runs it on its seed corpus and its regression inputs (tests/fuzz).
set(TAVOLARK_FUZZ_TARGETS date ini ini_file image_jpeg image_png xml_reply serializer layout file_name qr_route media_open)
set(TAVOLARK_FUZZ_LIBS_date helpers)
set(TAVOLARK_FUZZ_LIBS_ini helpers)
set(TAVOLARK_FUZZ_LIBS_ini_file services)
set(TAVOLARK_FUZZ_LIBS_image_jpeg engine_media)
set(TAVOLARK_FUZZ_LIBS_image_png engine_media)
set(TAVOLARK_FUZZ_LIBS_xml_reply engine_net)
set(TAVOLARK_FUZZ_LIBS_serializer helpers)
set(TAVOLARK_FUZZ_LIBS_layout engine_layouts)
set(TAVOLARK_FUZZ_LIBS_file_name engine_core)
set(TAVOLARK_FUZZ_LIBS_qr_route app)
set(TAVOLARK_FUZZ_LIBS_media_open engine_media)
