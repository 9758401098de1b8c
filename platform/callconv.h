// Calling-convention and export spellings, the only place that names them.
#ifndef KYCAP_CALLCONV_H
#define KYCAP_CALLCONV_H

#if defined(_WIN32) && !defined(_WIN64)
#define KYCAP_CDECL __cdecl
#define KYCAP_STDCALL __stdcall
#else
#define KYCAP_CDECL
#define KYCAP_STDCALL
#endif

#if defined(_WIN32)
#define KYCAP_EXPORT __declspec(dllexport)
#else
#define KYCAP_EXPORT __attribute__((visibility("default")))
#endif

#endif
