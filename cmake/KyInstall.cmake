# The installation: `cmake --install BUILD --prefix DIR` lays DIR out as the
# system's program directory — the programs and libKyPublic.so at the top,
# the outside plug-ins' stand-ins in Plugin/, the vendor libraries' in
# Security/BiSafe/ and Security/Koal/ — each finding libKyPublic.so through
# a run path relative to itself, so the directory can live anywhere and an
# upgrade can replace any file of it. Config/ and the rest are made at run
# time (KyBankSim --init --home DIR writes a configuration).

# aDestination below the prefix, and the run path back to its top.
function(_ky_install destination origin)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}")
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
  endforeach()
endfunction()

_ky_install(. "$ORIGIN" Vela KyClientUpdate KyAutoUpdate KyRestore kyctl KyPublic KyCheck KyTaskManage)
_ky_install(Plugin "$ORIGIN/.." KySecuCert KyUserEncrypt)
_ky_install(Security/BiSafe "$ORIGIN/../.." sslclient keycheck)
_ky_install(Security/Koal "$ORIGIN/../.." koal_sslclient koal_keycheck kii_czb_sign)
