#pragma once

namespace tallyra {

// How the web engine behind the browser views starts; decided before the QApplication is
// made.
//
// Drawing: the web engine makes a shared GL context as the application starts. Where no
// graphics driver is at hand that loads a software GL renderer (about 45 MB and 100 ms on a
// plain desktop) before the window can show, for views that hold a banner and a news page.
// By default the views are therefore drawn by the processor and the process opens no GL at
// all; `useGraphicsCard` (WebViewGpu = 1 in tallyra.conf) keeps the engine's own choice, as
// does a graphics setting of Qt's in the environment (QT_XCB_GL_INTEGRATION,
// QT_QUICK_BACKEND, QSG_RHI_BACKEND).
//
// Helper processes: the engine keeps a second, unsandboxed zygote process for helpers that
// run without a sandbox anyway; the views need none, so it is not started (about 12-18 MB).
// The sandbox of the page processes is unchanged.
void PrepareWebEngine(bool useGraphicsCard);

// Once the QApplication is made: the GL setting made in the environment for this process's
// start is taken back, so programs started from the window do not inherit it.
void FinishWebEnginePreparation();

} // namespace tallyra
