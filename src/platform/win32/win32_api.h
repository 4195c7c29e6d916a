// The Windows headers for the win32 backend, and the ties between their constants and
// the platform interface's own.
//
// The platform interface names its constants as Windows does (WM_CLOSE, DD_OK,
// DDSCL_NORMAL ...), while the Windows headers define the same names as macros. This
// header is therefore the first include of every file of the backend: it includes the
// Windows headers, keeps the value of each clashing macro under a name of its own,
// removes the macro, includes the platform interface, and checks that every one of its
// constants equals the Windows value. The backend then uses the interface's names
// (platform::DD_OK ...), which are proven to carry the real values.
//
// Only files of src/platform/win32/ include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <ddraw.h>

namespace win32api {
// Each capture reads its macro while the macro is still defined, so it must stay above the #undef
// block. A capture placed below it would not compile, since win32api declares no DD_OK or similar
// name. constexpr auto keeps whatever type the macro's expression has, and that need not be the
// interface's type; the static_asserts below convert before comparing. Adding a shared constant
// takes three edits: a capture here, an #undef, and a static_assert.
constexpr auto capturedValueOf_DD_OK = DD_OK;
// The DDERR_ codes are HRESULTs. The DirectDraw wrappers hand results back with
// static_cast<HResult>, so a caller comparing with platform::DDERR_SURFACELOST or the like matches
// only because these values agree.
constexpr auto capturedValueOf_DDERR_GENERIC = DDERR_GENERIC;
constexpr auto capturedValueOf_DDERR_UNSUPPORTED = DDERR_UNSUPPORTED;
constexpr auto capturedValueOf_DDERR_INVALIDPARAMS = DDERR_INVALIDPARAMS;
constexpr auto capturedValueOf_DDERR_OUTOFMEMORY = DDERR_OUTOFMEMORY;
constexpr auto capturedValueOf_DDERR_INVALIDMODE = DDERR_INVALIDMODE;
constexpr auto capturedValueOf_DDERR_NOTFOUND = DDERR_NOTFOUND;
constexpr auto capturedValueOf_DDERR_SURFACELOST = DDERR_SURFACELOST;
constexpr auto capturedValueOf_DDERR_NOEXCLUSIVEMODE = DDERR_NOEXCLUSIVEMODE;
constexpr auto capturedValueOf_DDERR_NODIRECTDRAWHW = DDERR_NODIRECTDRAWHW;
constexpr auto capturedValueOf_DDERR_WRONGMODE = DDERR_WRONGMODE;
constexpr auto capturedValueOf_DDERR_NOTLOCKED = DDERR_NOTLOCKED;
constexpr auto capturedValueOf_DDERR_INVALIDCAPS = DDERR_INVALIDCAPS;
constexpr auto capturedValueOf_DDERR_INVALIDPIXELFORMAT = DDERR_INVALIDPIXELFORMAT;
constexpr auto capturedValueOf_DDERR_NOCOOPERATIVELEVELSET = DDERR_NOCOOPERATIVELEVELSET;
constexpr auto capturedValueOf_DDERR_SURFACEBUSY = DDERR_SURFACEBUSY;
constexpr auto capturedValueOf_DDERR_CANTLOCKSURFACE = DDERR_CANTLOCKSURFACE;
constexpr auto capturedValueOf_DDERR_PRIMARYSURFACEALREADYEXISTS = DDERR_PRIMARYSURFACEALREADYEXISTS;
constexpr auto capturedValueOf_DDERR_UNSUPPORTEDMODE = DDERR_UNSUPPORTEDMODE;
constexpr auto capturedValueOf_DDERR_INVALIDRECT = DDERR_INVALIDRECT;
constexpr auto capturedValueOf_DDERR_DDSCAPSCOMPLEXREQUIRED = DDERR_DDSCAPSCOMPLEXREQUIRED;
constexpr auto capturedValueOf_DDERR_NOTFLIPPABLE = DDERR_NOTFLIPPABLE;
constexpr auto capturedValueOf_DDERR_INVALIDDIRECTDRAWGUID = DDERR_INVALIDDIRECTDRAWGUID;
// E_NOINTERFACE comes from the general COM error header that windows.h includes, not from ddraw.h.
constexpr auto capturedValueOf_E_NOINTERFACE = E_NOINTERFACE;
// The MMSYSERR_ and WAVERR_ results come from mmsystem.h. Each is captured with the type of its
// own expression, which may differ from the integer type the interface holds it in.
constexpr auto capturedValueOf_MMSYSERR_NOERROR = MMSYSERR_NOERROR;
constexpr auto capturedValueOf_MMSYSERR_ERROR = MMSYSERR_ERROR;
constexpr auto capturedValueOf_MMSYSERR_BADDEVICEID = MMSYSERR_BADDEVICEID;
constexpr auto capturedValueOf_MMSYSERR_ALLOCATED = MMSYSERR_ALLOCATED;
constexpr auto capturedValueOf_MMSYSERR_INVALHANDLE = MMSYSERR_INVALHANDLE;
constexpr auto capturedValueOf_MMSYSERR_NODRIVER = MMSYSERR_NODRIVER;
constexpr auto capturedValueOf_MMSYSERR_INVALPARAM = MMSYSERR_INVALPARAM;
constexpr auto capturedValueOf_WAVERR_BADFORMAT = WAVERR_BADFORMAT;
constexpr auto capturedValueOf_WAVERR_STILLPLAYING = WAVERR_STILLPLAYING;
constexpr auto capturedValueOf_WAVERR_UNPREPARED = WAVERR_UNPREPARED;
// Window-message numbers. WM_APP is the first value Windows leaves free for a program's own
// messages, so any message numbered from it keeps that meaning on both sides.
constexpr auto capturedValueOf_WM_NULL = WM_NULL;
constexpr auto capturedValueOf_WM_DESTROY = WM_DESTROY;
constexpr auto capturedValueOf_WM_ACTIVATE = WM_ACTIVATE;
constexpr auto capturedValueOf_WM_CLOSE = WM_CLOSE;
constexpr auto capturedValueOf_WM_QUIT = WM_QUIT;
constexpr auto capturedValueOf_WM_KEYDOWN = WM_KEYDOWN;
constexpr auto capturedValueOf_WM_KEYUP = WM_KEYUP;
constexpr auto capturedValueOf_WM_APP = WM_APP;
// WA_ values are the activation state carried in the low word of WM_ACTIVATE's wParam.
constexpr auto capturedValueOf_WA_INACTIVE = WA_INACTIVE;
constexpr auto capturedValueOf_WA_ACTIVE = WA_ACTIVE;
constexpr auto capturedValueOf_WA_CLICKACTIVE = WA_CLICKACTIVE;
// Virtual-key code as delivered in the wParam of WM_KEYDOWN and WM_KEYUP.
constexpr auto capturedValueOf_VK_ESCAPE = VK_ESCAPE;
// This is a stock-object index for GetStockObject, not a handle. The handle only exists at run
// time, so it has no constant to capture.
constexpr auto capturedValueOf_GRAY_BRUSH = GRAY_BRUSH;
// These are indexes for GetSystemMetrics. The metric values themselves are read at run time and
// depend on the system.
constexpr auto capturedValueOf_SM_CYCAPTION = SM_CYCAPTION;
constexpr auto capturedValueOf_SM_CYBORDER = SM_CYBORDER;
constexpr auto capturedValueOf_SW_SHOW = SW_SHOW;
// CW_USEDEFAULT is a negative int in the Windows headers. The interface constant must hold that
// same value after the conversion in its static_assert.
constexpr auto capturedValueOf_CW_USEDEFAULT = CW_USEDEFAULT;
// MessageBox style bits that may be ORed together; IDOK is one of MessageBox's return values.
constexpr auto capturedValueOf_MB_ICONERROR = MB_ICONERROR;
constexpr auto capturedValueOf_MB_TASKMODAL = MB_TASKMODAL;
constexpr auto capturedValueOf_IDOK = IDOK;
// setCooperativeLevel passes these cooperative-level flags to SetCooperativeLevel unchanged, so
// the interface's bits must be the Windows bits.
constexpr auto capturedValueOf_DDSCL_FULLSCREEN = DDSCL_FULLSCREEN;
constexpr auto capturedValueOf_DDSCL_NORMAL = DDSCL_NORMAL;
constexpr auto capturedValueOf_DDSCL_EXCLUSIVE = DDSCL_EXCLUSIVE;
// Surface-description flags. toWindows copies SurfaceDesc::flags into dwFlags as they are, and
// tests DDSD_PITCH and DDSD_PIXELFORMAT to decide which fields to fill.
constexpr auto capturedValueOf_DDSD_CAPS = DDSD_CAPS;
constexpr auto capturedValueOf_DDSD_HEIGHT = DDSD_HEIGHT;
constexpr auto capturedValueOf_DDSD_WIDTH = DDSD_WIDTH;
constexpr auto capturedValueOf_DDSD_PITCH = DDSD_PITCH;
constexpr auto capturedValueOf_DDSD_BACKBUFFERCOUNT = DDSD_BACKBUFFERCOUNT;
constexpr auto capturedValueOf_DDSD_PIXELFORMAT = DDSD_PIXELFORMAT;
// Capability bits are copied unchanged into DDSCAPS2. createSurface also tests
// DDSCAPS_PRIMARYSURFACE and DDSCAPS_FLIP in the request, to decide whether to keep the desktop
// ramp and whether to add a clipper.
constexpr auto capturedValueOf_DDSCAPS_BACKBUFFER = DDSCAPS_BACKBUFFER;
constexpr auto capturedValueOf_DDSCAPS_COMPLEX = DDSCAPS_COMPLEX;
constexpr auto capturedValueOf_DDSCAPS_FLIP = DDSCAPS_FLIP;
constexpr auto capturedValueOf_DDSCAPS_OFFSCREENPLAIN = DDSCAPS_OFFSCREENPLAIN;
constexpr auto capturedValueOf_DDSCAPS_PRIMARYSURFACE = DDSCAPS_PRIMARYSURFACE;
// Pixel-format flag, copied unchanged between PixelFormat and DDPIXELFORMAT.
constexpr auto capturedValueOf_DDPF_RGB = DDPF_RGB;
// Wait and async flags that lock, flip and blt pass straight to Lock, Flip and Blt.
constexpr auto capturedValueOf_DDLOCK_WAIT = DDLOCK_WAIT;
constexpr auto capturedValueOf_DDFLIP_WAIT = DDFLIP_WAIT;
constexpr auto capturedValueOf_DDBLT_WAIT = DDBLT_WAIT;
constexpr auto capturedValueOf_DDBLT_ASYNC = DDBLT_ASYNC;
// WAVE_MAPPER is defined with an unsigned cast in mmsystem.h. The static_assert converts it to the
// interface constant's type before comparing.
constexpr auto capturedValueOf_WAVE_MAPPER = WAVE_MAPPER;
// Format tag for a WAVEFORMATEX.
constexpr auto capturedValueOf_WAVE_FORMAT_PCM = WAVE_FORMAT_PCM;
// Bits of a WAVEHDR's dwFlags.
constexpr auto capturedValueOf_WHDR_DONE = WHDR_DONE;
constexpr auto capturedValueOf_WHDR_PREPARED = WHDR_PREPARED;
constexpr auto capturedValueOf_WHDR_BEGINLOOP = WHDR_BEGINLOOP;
constexpr auto capturedValueOf_WHDR_ENDLOOP = WHDR_ENDLOOP;
// IDC_ARROW is a resource pointer (MAKEINTRESOURCE), not a number.
constexpr int kArrowCursorId = 32512;
}  // namespace win32api

#undef DD_OK
#undef DDERR_GENERIC
#undef DDERR_UNSUPPORTED
#undef DDERR_INVALIDPARAMS
#undef DDERR_OUTOFMEMORY
#undef DDERR_INVALIDMODE
#undef DDERR_NOTFOUND
#undef DDERR_SURFACELOST
#undef DDERR_NOEXCLUSIVEMODE
#undef DDERR_NODIRECTDRAWHW
#undef DDERR_WRONGMODE
#undef DDERR_NOTLOCKED
#undef DDERR_INVALIDCAPS
#undef DDERR_INVALIDPIXELFORMAT
#undef DDERR_NOCOOPERATIVELEVELSET
#undef DDERR_SURFACEBUSY
#undef DDERR_CANTLOCKSURFACE
#undef DDERR_PRIMARYSURFACEALREADYEXISTS
#undef DDERR_UNSUPPORTEDMODE
#undef DDERR_INVALIDRECT
#undef DDERR_DDSCAPSCOMPLEXREQUIRED
#undef DDERR_NOTFLIPPABLE
#undef DDERR_INVALIDDIRECTDRAWGUID
#undef E_NOINTERFACE
#undef MMSYSERR_NOERROR
#undef MMSYSERR_ERROR
#undef MMSYSERR_BADDEVICEID
#undef MMSYSERR_ALLOCATED
#undef MMSYSERR_INVALHANDLE
#undef MMSYSERR_NODRIVER
#undef MMSYSERR_INVALPARAM
#undef WAVERR_BADFORMAT
#undef WAVERR_STILLPLAYING
#undef WAVERR_UNPREPARED
#undef WM_NULL
#undef WM_DESTROY
#undef WM_ACTIVATE
#undef WM_CLOSE
#undef WM_QUIT
#undef WM_KEYDOWN
#undef WM_KEYUP
#undef WM_APP
#undef WA_INACTIVE
#undef WA_ACTIVE
#undef WA_CLICKACTIVE
#undef VK_ESCAPE
#undef GRAY_BRUSH
#undef SM_CYCAPTION
#undef SM_CYBORDER
#undef SW_SHOW
#undef CW_USEDEFAULT
#undef MB_ICONERROR
#undef MB_TASKMODAL
#undef IDOK
#undef DDSCL_FULLSCREEN
#undef DDSCL_NORMAL
#undef DDSCL_EXCLUSIVE
#undef DDSD_CAPS
#undef DDSD_HEIGHT
#undef DDSD_WIDTH
#undef DDSD_PITCH
#undef DDSD_BACKBUFFERCOUNT
#undef DDSD_PIXELFORMAT
#undef DDSCAPS_BACKBUFFER
#undef DDSCAPS_COMPLEX
#undef DDSCAPS_FLIP
#undef DDSCAPS_OFFSCREENPLAIN
#undef DDSCAPS_PRIMARYSURFACE
#undef DDPF_RGB
#undef DDLOCK_WAIT
#undef DDFLIP_WAIT
#undef DDBLT_WAIT
#undef DDBLT_ASYNC
#undef WAVE_MAPPER
#undef WAVE_FORMAT_PCM
#undef WHDR_DONE
#undef WHDR_PREPARED
#undef WHDR_BEGINLOOP
#undef WHDR_ENDLOOP
#undef IDC_ARROW

#include <type_traits>

#include "platform/platform.h"

// decltype of a constexpr variable is const T, and remove_cv_t strips the const so the static_cast
// names the plain interface type. If the interface name is an enumerator, decltype gives the enum
// type and the cast targets that. The Windows value is converted to that type first and then
// compared. So a signed HRESULT and an unsigned 32-bit interface constant with the same bits pass:
// a code with its top bit set converts to the same 32-bit pattern.
static_assert(platform::DD_OK == static_cast<std::remove_cv_t<decltype(platform::DD_OK)>>(win32api::capturedValueOf_DD_OK));
// Each assertion fails the build, showing its expression, if the interface and Windows disagree.
// No message text is needed, since C++17 lets a static_assert omit it.
static_assert(platform::DDERR_GENERIC == static_cast<std::remove_cv_t<decltype(platform::DDERR_GENERIC)>>(win32api::capturedValueOf_DDERR_GENERIC));
static_assert(platform::DDERR_UNSUPPORTED == static_cast<std::remove_cv_t<decltype(platform::DDERR_UNSUPPORTED)>>(win32api::capturedValueOf_DDERR_UNSUPPORTED));
static_assert(platform::DDERR_INVALIDPARAMS == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDPARAMS)>>(win32api::capturedValueOf_DDERR_INVALIDPARAMS));
static_assert(platform::DDERR_OUTOFMEMORY == static_cast<std::remove_cv_t<decltype(platform::DDERR_OUTOFMEMORY)>>(win32api::capturedValueOf_DDERR_OUTOFMEMORY));
static_assert(platform::DDERR_INVALIDMODE == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDMODE)>>(win32api::capturedValueOf_DDERR_INVALIDMODE));
static_assert(platform::DDERR_NOTFOUND == static_cast<std::remove_cv_t<decltype(platform::DDERR_NOTFOUND)>>(win32api::capturedValueOf_DDERR_NOTFOUND));
static_assert(platform::DDERR_SURFACELOST == static_cast<std::remove_cv_t<decltype(platform::DDERR_SURFACELOST)>>(win32api::capturedValueOf_DDERR_SURFACELOST));
static_assert(platform::DDERR_NOEXCLUSIVEMODE == static_cast<std::remove_cv_t<decltype(platform::DDERR_NOEXCLUSIVEMODE)>>(win32api::capturedValueOf_DDERR_NOEXCLUSIVEMODE));
static_assert(platform::DDERR_NODIRECTDRAWHW == static_cast<std::remove_cv_t<decltype(platform::DDERR_NODIRECTDRAWHW)>>(win32api::capturedValueOf_DDERR_NODIRECTDRAWHW));
static_assert(platform::DDERR_WRONGMODE == static_cast<std::remove_cv_t<decltype(platform::DDERR_WRONGMODE)>>(win32api::capturedValueOf_DDERR_WRONGMODE));
static_assert(platform::DDERR_NOTLOCKED == static_cast<std::remove_cv_t<decltype(platform::DDERR_NOTLOCKED)>>(win32api::capturedValueOf_DDERR_NOTLOCKED));
static_assert(platform::DDERR_INVALIDCAPS == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDCAPS)>>(win32api::capturedValueOf_DDERR_INVALIDCAPS));
static_assert(platform::DDERR_INVALIDPIXELFORMAT == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDPIXELFORMAT)>>(win32api::capturedValueOf_DDERR_INVALIDPIXELFORMAT));
static_assert(platform::DDERR_NOCOOPERATIVELEVELSET == static_cast<std::remove_cv_t<decltype(platform::DDERR_NOCOOPERATIVELEVELSET)>>(win32api::capturedValueOf_DDERR_NOCOOPERATIVELEVELSET));
static_assert(platform::DDERR_SURFACEBUSY == static_cast<std::remove_cv_t<decltype(platform::DDERR_SURFACEBUSY)>>(win32api::capturedValueOf_DDERR_SURFACEBUSY));
static_assert(platform::DDERR_CANTLOCKSURFACE == static_cast<std::remove_cv_t<decltype(platform::DDERR_CANTLOCKSURFACE)>>(win32api::capturedValueOf_DDERR_CANTLOCKSURFACE));
static_assert(platform::DDERR_PRIMARYSURFACEALREADYEXISTS == static_cast<std::remove_cv_t<decltype(platform::DDERR_PRIMARYSURFACEALREADYEXISTS)>>(win32api::capturedValueOf_DDERR_PRIMARYSURFACEALREADYEXISTS));
static_assert(platform::DDERR_UNSUPPORTEDMODE == static_cast<std::remove_cv_t<decltype(platform::DDERR_UNSUPPORTEDMODE)>>(win32api::capturedValueOf_DDERR_UNSUPPORTEDMODE));
static_assert(platform::DDERR_INVALIDRECT == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDRECT)>>(win32api::capturedValueOf_DDERR_INVALIDRECT));
static_assert(platform::DDERR_DDSCAPSCOMPLEXREQUIRED == static_cast<std::remove_cv_t<decltype(platform::DDERR_DDSCAPSCOMPLEXREQUIRED)>>(win32api::capturedValueOf_DDERR_DDSCAPSCOMPLEXREQUIRED));
static_assert(platform::DDERR_NOTFLIPPABLE == static_cast<std::remove_cv_t<decltype(platform::DDERR_NOTFLIPPABLE)>>(win32api::capturedValueOf_DDERR_NOTFLIPPABLE));
static_assert(platform::DDERR_INVALIDDIRECTDRAWGUID == static_cast<std::remove_cv_t<decltype(platform::DDERR_INVALIDDIRECTDRAWGUID)>>(win32api::capturedValueOf_DDERR_INVALIDDIRECTDRAWGUID));
static_assert(platform::E_NOINTERFACE == static_cast<std::remove_cv_t<decltype(platform::E_NOINTERFACE)>>(win32api::capturedValueOf_E_NOINTERFACE));
// If these disagreed, a successful waveOut call would look like an error to a caller comparing
// with platform::MMSYSERR_NOERROR, or the reverse.
static_assert(platform::MMSYSERR_NOERROR == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_NOERROR)>>(win32api::capturedValueOf_MMSYSERR_NOERROR));
static_assert(platform::MMSYSERR_ERROR == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_ERROR)>>(win32api::capturedValueOf_MMSYSERR_ERROR));
static_assert(platform::MMSYSERR_BADDEVICEID == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_BADDEVICEID)>>(win32api::capturedValueOf_MMSYSERR_BADDEVICEID));
static_assert(platform::MMSYSERR_ALLOCATED == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_ALLOCATED)>>(win32api::capturedValueOf_MMSYSERR_ALLOCATED));
static_assert(platform::MMSYSERR_INVALHANDLE == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_INVALHANDLE)>>(win32api::capturedValueOf_MMSYSERR_INVALHANDLE));
static_assert(platform::MMSYSERR_NODRIVER == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_NODRIVER)>>(win32api::capturedValueOf_MMSYSERR_NODRIVER));
static_assert(platform::MMSYSERR_INVALPARAM == static_cast<std::remove_cv_t<decltype(platform::MMSYSERR_INVALPARAM)>>(win32api::capturedValueOf_MMSYSERR_INVALPARAM));
static_assert(platform::WAVERR_BADFORMAT == static_cast<std::remove_cv_t<decltype(platform::WAVERR_BADFORMAT)>>(win32api::capturedValueOf_WAVERR_BADFORMAT));
static_assert(platform::WAVERR_STILLPLAYING == static_cast<std::remove_cv_t<decltype(platform::WAVERR_STILLPLAYING)>>(win32api::capturedValueOf_WAVERR_STILLPLAYING));
static_assert(platform::WAVERR_UNPREPARED == static_cast<std::remove_cv_t<decltype(platform::WAVERR_UNPREPARED)>>(win32api::capturedValueOf_WAVERR_UNPREPARED));
// Message numbers are checked so that a message compared against the interface's names means the
// same Windows message.
static_assert(platform::WM_NULL == static_cast<std::remove_cv_t<decltype(platform::WM_NULL)>>(win32api::capturedValueOf_WM_NULL));
static_assert(platform::WM_DESTROY == static_cast<std::remove_cv_t<decltype(platform::WM_DESTROY)>>(win32api::capturedValueOf_WM_DESTROY));
static_assert(platform::WM_ACTIVATE == static_cast<std::remove_cv_t<decltype(platform::WM_ACTIVATE)>>(win32api::capturedValueOf_WM_ACTIVATE));
static_assert(platform::WM_CLOSE == static_cast<std::remove_cv_t<decltype(platform::WM_CLOSE)>>(win32api::capturedValueOf_WM_CLOSE));
static_assert(platform::WM_QUIT == static_cast<std::remove_cv_t<decltype(platform::WM_QUIT)>>(win32api::capturedValueOf_WM_QUIT));
static_assert(platform::WM_KEYDOWN == static_cast<std::remove_cv_t<decltype(platform::WM_KEYDOWN)>>(win32api::capturedValueOf_WM_KEYDOWN));
static_assert(platform::WM_KEYUP == static_cast<std::remove_cv_t<decltype(platform::WM_KEYUP)>>(win32api::capturedValueOf_WM_KEYUP));
static_assert(platform::WM_APP == static_cast<std::remove_cv_t<decltype(platform::WM_APP)>>(win32api::capturedValueOf_WM_APP));
static_assert(platform::WA_INACTIVE == static_cast<std::remove_cv_t<decltype(platform::WA_INACTIVE)>>(win32api::capturedValueOf_WA_INACTIVE));
static_assert(platform::WA_ACTIVE == static_cast<std::remove_cv_t<decltype(platform::WA_ACTIVE)>>(win32api::capturedValueOf_WA_ACTIVE));
static_assert(platform::WA_CLICKACTIVE == static_cast<std::remove_cv_t<decltype(platform::WA_CLICKACTIVE)>>(win32api::capturedValueOf_WA_CLICKACTIVE));
static_assert(platform::VK_ESCAPE == static_cast<std::remove_cv_t<decltype(platform::VK_ESCAPE)>>(win32api::capturedValueOf_VK_ESCAPE));
// GRAY_BRUSH, the SM_ indexes and SW_SHOW are indexes and commands, so only equality of the number
// matters.
static_assert(platform::GRAY_BRUSH == static_cast<std::remove_cv_t<decltype(platform::GRAY_BRUSH)>>(win32api::capturedValueOf_GRAY_BRUSH));
static_assert(platform::SM_CYCAPTION == static_cast<std::remove_cv_t<decltype(platform::SM_CYCAPTION)>>(win32api::capturedValueOf_SM_CYCAPTION));
static_assert(platform::SM_CYBORDER == static_cast<std::remove_cv_t<decltype(platform::SM_CYBORDER)>>(win32api::capturedValueOf_SM_CYBORDER));
static_assert(platform::SW_SHOW == static_cast<std::remove_cv_t<decltype(platform::SW_SHOW)>>(win32api::capturedValueOf_SW_SHOW));
static_assert(platform::CW_USEDEFAULT == static_cast<std::remove_cv_t<decltype(platform::CW_USEDEFAULT)>>(win32api::capturedValueOf_CW_USEDEFAULT));
static_assert(platform::MB_ICONERROR == static_cast<std::remove_cv_t<decltype(platform::MB_ICONERROR)>>(win32api::capturedValueOf_MB_ICONERROR));
static_assert(platform::MB_TASKMODAL == static_cast<std::remove_cv_t<decltype(platform::MB_TASKMODAL)>>(win32api::capturedValueOf_MB_TASKMODAL));
static_assert(platform::IDOK == static_cast<std::remove_cv_t<decltype(platform::IDOK)>>(win32api::capturedValueOf_IDOK));
// These flags reach SetCooperativeLevel with no conversion in between, so this check is the only
// place a mismatch would be caught.
static_assert(platform::DDSCL_FULLSCREEN == static_cast<std::remove_cv_t<decltype(platform::DDSCL_FULLSCREEN)>>(win32api::capturedValueOf_DDSCL_FULLSCREEN));
static_assert(platform::DDSCL_NORMAL == static_cast<std::remove_cv_t<decltype(platform::DDSCL_NORMAL)>>(win32api::capturedValueOf_DDSCL_NORMAL));
static_assert(platform::DDSCL_EXCLUSIVE == static_cast<std::remove_cv_t<decltype(platform::DDSCL_EXCLUSIVE)>>(win32api::capturedValueOf_DDSCL_EXCLUSIVE));
// These guard the unconverted copies of flag words in toWindows and fromWindows.
static_assert(platform::DDSD_CAPS == static_cast<std::remove_cv_t<decltype(platform::DDSD_CAPS)>>(win32api::capturedValueOf_DDSD_CAPS));
static_assert(platform::DDSD_HEIGHT == static_cast<std::remove_cv_t<decltype(platform::DDSD_HEIGHT)>>(win32api::capturedValueOf_DDSD_HEIGHT));
static_assert(platform::DDSD_WIDTH == static_cast<std::remove_cv_t<decltype(platform::DDSD_WIDTH)>>(win32api::capturedValueOf_DDSD_WIDTH));
static_assert(platform::DDSD_PITCH == static_cast<std::remove_cv_t<decltype(platform::DDSD_PITCH)>>(win32api::capturedValueOf_DDSD_PITCH));
static_assert(platform::DDSD_BACKBUFFERCOUNT == static_cast<std::remove_cv_t<decltype(platform::DDSD_BACKBUFFERCOUNT)>>(win32api::capturedValueOf_DDSD_BACKBUFFERCOUNT));
static_assert(platform::DDSD_PIXELFORMAT == static_cast<std::remove_cv_t<decltype(platform::DDSD_PIXELFORMAT)>>(win32api::capturedValueOf_DDSD_PIXELFORMAT));
static_assert(platform::DDSCAPS_BACKBUFFER == static_cast<std::remove_cv_t<decltype(platform::DDSCAPS_BACKBUFFER)>>(win32api::capturedValueOf_DDSCAPS_BACKBUFFER));
static_assert(platform::DDSCAPS_COMPLEX == static_cast<std::remove_cv_t<decltype(platform::DDSCAPS_COMPLEX)>>(win32api::capturedValueOf_DDSCAPS_COMPLEX));
static_assert(platform::DDSCAPS_FLIP == static_cast<std::remove_cv_t<decltype(platform::DDSCAPS_FLIP)>>(win32api::capturedValueOf_DDSCAPS_FLIP));
static_assert(platform::DDSCAPS_OFFSCREENPLAIN == static_cast<std::remove_cv_t<decltype(platform::DDSCAPS_OFFSCREENPLAIN)>>(win32api::capturedValueOf_DDSCAPS_OFFSCREENPLAIN));
static_assert(platform::DDSCAPS_PRIMARYSURFACE == static_cast<std::remove_cv_t<decltype(platform::DDSCAPS_PRIMARYSURFACE)>>(win32api::capturedValueOf_DDSCAPS_PRIMARYSURFACE));
static_assert(platform::DDPF_RGB == static_cast<std::remove_cv_t<decltype(platform::DDPF_RGB)>>(win32api::capturedValueOf_DDPF_RGB));
static_assert(platform::DDLOCK_WAIT == static_cast<std::remove_cv_t<decltype(platform::DDLOCK_WAIT)>>(win32api::capturedValueOf_DDLOCK_WAIT));
static_assert(platform::DDFLIP_WAIT == static_cast<std::remove_cv_t<decltype(platform::DDFLIP_WAIT)>>(win32api::capturedValueOf_DDFLIP_WAIT));
static_assert(platform::DDBLT_WAIT == static_cast<std::remove_cv_t<decltype(platform::DDBLT_WAIT)>>(win32api::capturedValueOf_DDBLT_WAIT));
static_assert(platform::DDBLT_ASYNC == static_cast<std::remove_cv_t<decltype(platform::DDBLT_ASYNC)>>(win32api::capturedValueOf_DDBLT_ASYNC));
static_assert(platform::WAVE_MAPPER == static_cast<std::remove_cv_t<decltype(platform::WAVE_MAPPER)>>(win32api::capturedValueOf_WAVE_MAPPER));
static_assert(platform::WAVE_FORMAT_PCM == static_cast<std::remove_cv_t<decltype(platform::WAVE_FORMAT_PCM)>>(win32api::capturedValueOf_WAVE_FORMAT_PCM));
static_assert(platform::WHDR_DONE == static_cast<std::remove_cv_t<decltype(platform::WHDR_DONE)>>(win32api::capturedValueOf_WHDR_DONE));
static_assert(platform::WHDR_PREPARED == static_cast<std::remove_cv_t<decltype(platform::WHDR_PREPARED)>>(win32api::capturedValueOf_WHDR_PREPARED));
static_assert(platform::WHDR_BEGINLOOP == static_cast<std::remove_cv_t<decltype(platform::WHDR_BEGINLOOP)>>(win32api::capturedValueOf_WHDR_BEGINLOOP));
static_assert(platform::WHDR_ENDLOOP == static_cast<std::remove_cv_t<decltype(platform::WHDR_ENDLOOP)>>(win32api::capturedValueOf_WHDR_ENDLOOP));
// The Windows side here is the literal in win32api, because MAKEINTRESOURCE's pointer cast is not
// a constant expression. This check therefore ties the interface to that literal only; the
// headers' IDC_ARROW, now undefined, is not consulted.
static_assert(platform::IDC_ARROW == win32api::kArrowCursorId);

// The backend converts field by field and never copies a Windows structure by the
// 32-bit layout the interface describes: on 64-bit Windows these are larger.
static_assert(platform::kSurfaceDescSize == 124, "the interface keeps the 32-bit DDSURFACEDESC2 size");
#ifdef _WIN64
// These sizes are checked only on 64-bit builds, where the structures hold pointers that grow to 8
// bytes: lpSurface in DDSURFACEDESC2, lpData and lpNext in WAVEHDR, hwnd in MSG. Nothing is
// asserted about them for 32-bit builds.
static_assert(sizeof(DDSURFACEDESC2) == 136);
static_assert(sizeof(WAVEHDR) == 48);
static_assert(sizeof(MSG) == 48);
#endif
// DDGAMMARAMP is three arrays of 256 WORDs with no pointers, so its size is the same on every
// build. RealGammaControl's per-channel memcpy relies on the interface's ramp having that shape.
static_assert(sizeof(DDGAMMARAMP) == sizeof(platform::GammaRamp));
// DDPIXELFORMAT is eight 32-bit fields with no pointers. fromWindows writes 32 as the interface
// size, which matches that layout.
static_assert(sizeof(DDPIXELFORMAT) == sizeof(platform::PixelFormat));
