# Every setting of the Windows build lives here; the top-level CMakeLists.txt reads this file
# when it builds for Windows (windows/build.sh, with toolchain-mingw64.cmake). The product code
# and the targets are the same as on Linux: where Windows differs, JUCE handles it.

enable_language (RC)

# JUCE has no virtual MIDI ports on Windows: no flashwell-pedal here (flashwell-demo, whose
# emulated pedal lives inside the program, builds).
set (FLASHWELL_VIRTUAL_MIDI_PORTS OFF)

# --- the image libraries -------------------------------------------------------------------
# Debian's JUCE has no copies of zlib, libjpeg and libpng of its own. zlib comes built from
# Debian (libz-mingw-w64-dev); windows/image-libraries.sh builds the other two from Debian's
# sources and prints the prefix to pass here.
set (FLASHWELL_WINDOWS_IMAGE_LIBRARIES "" CACHE PATH "Prefix of libjpeg-turbo and libpng built for Windows")
set (image_libraries ${FLASHWELL_WINDOWS_IMAGE_LIBRARIES})
if (NOT EXISTS "${image_libraries}/lib/libjpeg.a" OR NOT EXISTS "${image_libraries}/lib/libpng16.a")
    message (FATAL_ERROR "No Windows image libraries in '${image_libraries}': run windows/build.sh, "
                         "or pass the prefix that windows/image-libraries.sh prints as -DFLASHWELL_WINDOWS_IMAGE_LIBRARIES=")
endif()
find_library (FLASHWELL_WINDOWS_ZLIB NAMES libz.a REQUIRED)

# include/ first: its jpeglib.h settles the `boolean` that windows.h and libjpeg disagree on.
target_include_directories (flashwell_juce PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include ${image_libraries}/include)
target_link_libraries (flashwell_juce PUBLIC
    ${image_libraries}/lib/libpng16.a ${image_libraries}/lib/libjpeg.a ${FLASHWELL_WINDOWS_ZLIB})

# --- the programs --------------------------------------------------------------------------
# Nothing from MinGW beside the .exe: the C and C++ runtimes and winpthreads are linked in,
# so a program needs only the DLLs every Windows has.
add_link_options (-static -static-libgcc -static-libstdc++)
# No link time in the programs' headers, and a Release build links its programs stripped (strip
# itself would write the time of the strip): one commit gives the same programs everywhere.
add_link_options (-Wl,--no-insert-timestamp $<$<CONFIG:Release>:-s>)

# The application icon in the sizes Windows asks for (16 to 256 pixels), made from the same
# images that the windows show.
find_program (FLASHWELL_CONVERT convert REQUIRED)
set (FLASHWELL_ICO ${CMAKE_BINARY_DIR}/windows/flashwell.ico)
set (icon_images)
foreach (size 16 32 48 256)
    list (APPEND icon_images ${PROJECT_SOURCE_DIR}/resources/icon${size}.png)
endforeach()
add_custom_command (OUTPUT ${FLASHWELL_ICO}
    COMMAND ${FLASHWELL_CONVERT} ${icon_images} ${FLASHWELL_ICO}
    DEPENDS ${icon_images}
    COMMENT "Making the Windows icon"
    VERBATIM)

# flashwell_windows_program (TARGET GUI|CONSOLE DESCRIPTION): the icon and the version
# information that Explorer shows, and the subsystem: a GUI program opens no console window.
function (flashwell_windows_program target subsystem description)
    get_target_property (FLASHWELL_PROGRAM ${target} OUTPUT_NAME)
    if (NOT FLASHWELL_PROGRAM)
        set (FLASHWELL_PROGRAM ${target})
    endif()
    get_target_property (suffix ${target} SUFFIX)
    if (NOT suffix)
        set (suffix .exe)
    endif()
    set (FLASHWELL_PROGRAM_FILE ${FLASHWELL_PROGRAM}${suffix})
    set (FLASHWELL_FILE_DESCRIPTION ${description})
    set (rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
    configure_file (${PROJECT_SOURCE_DIR}/windows/flashwell.rc.in ${rc} @ONLY)
    set_source_files_properties (${rc} PROPERTIES OBJECT_DEPENDS ${FLASHWELL_ICO})
    target_sources (${target} PRIVATE ${rc})
    if (subsystem STREQUAL "GUI")
        set_target_properties (${target} PROPERTIES WIN32_EXECUTABLE ON)
    endif()
endfunction()

function (flashwell_windows_programs)
    flashwell_windows_program (flashwell GUI "Flashwell firmware updater for the Bramblet pedal")
    # flashwell.com beside flashwell.exe: cmd and PowerShell start it for `flashwell` (.COM comes
    # before .EXE in PATHEXT), and it runs flashwell.exe in their console and hands back its
    # exit code (windows/ConsoleLauncher.cpp). Windows' own API only: no JUCE in it.
    add_executable (flashwell-console ${PROJECT_SOURCE_DIR}/windows/ConsoleLauncher.cpp)
    set_target_properties (flashwell-console PROPERTIES OUTPUT_NAME flashwell SUFFIX .com)
    target_compile_options (flashwell-console PRIVATE ${FLASHWELL_WARNINGS})
    # The names of the events that pass Ctrl+C on, shared with flashwell.exe.
    target_include_directories (flashwell-console PRIVATE ${PROJECT_SOURCE_DIR})
    flashwell_windows_program (flashwell-console CONSOLE "Flashwell firmware updater for the Bramblet pedal, for the command line")
    flashwell_windows_program (flashwell-demo GUI "Flashwell demo: the updater on an emulated Bramblet pedal")
    flashwell_windows_packages()
endfunction()

# The files a Windows user downloads, named after the program's and the firmware's versions:
# the installer (Debian's makensis), the portable .zip and the demo's .zip (windows/package.sh).
function (flashwell_windows_packages)
    find_program (FLASHWELL_MAKENSIS makensis REQUIRED)
    find_program (FLASHWELL_ZIP zip REQUIRED)
    set (versions ${PROJECT_VERSION}+fw${FLASHWELL_FIRMWARE_VERSION})
    set (packages
        ${CMAKE_BINARY_DIR}/flashwell-${versions}-windows-x64-setup.exe
        ${CMAKE_BINARY_DIR}/flashwell-${versions}-windows-x64.zip
        ${CMAKE_BINARY_DIR}/flashwell-demo-${versions}-windows-x64.zip)
    add_custom_command (OUTPUT ${packages}
        COMMAND ${PROJECT_SOURCE_DIR}/windows/package.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                ${PROJECT_VERSION} ${FLASHWELL_FIRMWARE_VERSION}
        DEPENDS flashwell flashwell-console flashwell-demo ${FLASHWELL_ICO} ${PROJECT_SOURCE_DIR}/windows/flashwell.nsi
                ${PROJECT_SOURCE_DIR}/windows/package.sh ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
        COMMENT "Making the Windows installer and .zip files"
        VERBATIM)
    add_custom_target (flashwell_windows_packages ALL DEPENDS ${packages})
endfunction()

# Called at the end of the top-level directory, where every program target exists.
cmake_language (DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL flashwell_windows_programs)
