# `cmake --install <build> --prefix <folder>` puts every deliverable side by
# side in <folder>/bin, where the programs find each other. The service loads
# its library as root, so install it into a folder that root owns.

set(ORVEL_DELIVERABLES
  OrvelLog OrvelUi OrvelNetBrowse OrvelThreadQueue
  OrvelCommandTeacher OrvelSettings OvTeacher OrvelSystemBrokerTeacher OrvelServiceHost
  OrvelMFCExtensions OrvelControls OrvelTilesControl OrvelDisplayFeatures OrvelTeacher)
foreach(deliverable IN LISTS ORVEL_DELIVERABLES)
  if(TARGET ${deliverable})
    set_target_properties(${deliverable} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${deliverable} RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
  endif()
endforeach()
