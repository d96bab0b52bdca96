// Stands in front of libjpeg-turbo's jpeglib.h in the Windows build only.
//
// JUCE's JPEG loader includes jpeglib.h inside its own namespace and then names
// jpeglibNamespace::boolean. On Windows, windows.h has already brought in rpcndr.h, which
// declares ::boolean, so libjpeg's jconfig.h declares none of its own and that name is missing.
// Declaring the same type inside the including namespace gives JUCE what it expects and
// changes nothing in the library's interface (both are unsigned char).
#if defined(__cplusplus) && defined(__RPCNDR_H__)
typedef unsigned char boolean;
#endif

#include_next <jpeglib.h>
