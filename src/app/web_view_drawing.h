#pragma once

namespace tallyra {

// How the browser views are drawn; chosen before the QApplication is made.
//
// The web engine makes a shared GL context as the application starts. Where no graphics
// driver is at hand that loads a software GL renderer (about 45 MB and 100 ms on a plain
// desktop) before the window can show, for views that hold a banner and a news page. By
// default the views are therefore drawn by the processor and the process opens no GL at
// all; `useGraphicsCard` (WebViewGpu = 1 in tallyra.conf) keeps the engine's own choice, as
// does a graphics setting of Qt's in the environment (QT_XCB_GL_INTEGRATION,
// QT_QUICK_BACKEND, QSG_RHI_BACKEND).
void ChooseWebViewDrawing(bool useGraphicsCard);

// Once the QApplication is made: what was set in the environment for this process's start
// is taken back, so programs started from the window do not inherit it.
void WebViewDrawingChosen();

} // namespace tallyra
