# cmake --install <build> [--prefix <dir>]: the product library with ONNX Runtime's
# runtime beside it, the C header and the tools. The test-processor twin, the tests and
# the benchmarks stay out.
include(GNUInstallDirs)

if(TARGET tolva_audio_filter)
  # The installed library finds ONNX Runtime in its own directory.
  set_target_properties(tolva_audio_filter PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS tolva_audio_filter LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${TOLVA_ORT_ROOT}/lib/libonnxruntime.so.1 DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/plugin/include/audio_filter.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(_tool tolva_filter_wav tolva_tivbuild tolva_weightbuild tolva_tivinspect tolva_demomodel_gen tolva_benchmodel
              tolva_ortconvert)
  if(TARGET ${_tool})
    set_target_properties(${_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
