# What `cmake --install` puts where: the programs in bin/, and in
# share/rqflash/samples the image files and sample update files, from which
# rqflash fills a user's utility folder on its first start. The desktop entry
# and the icon are installed by gui/. Included last, so that every target and
# the samples folder are known.
include(GNUInstallDirs)

foreach(program rqflash-cli rqsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(DEFINED RQ_SAMPLES_DIR)
  install(DIRECTORY ${RQ_SAMPLES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/rqflash/samples)
endif()
