#pragma once

// main() for benchmarks that drive the real window: a QApplication that can time its
// events, offscreen unless a platform is named, with the web engine set up as the program
// sets it up. Include once, in the benchmark's source file.

#include "app/shell/web_engine_start.h"
#include "support/ui_stalls.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tallyra::PrepareWebEngine(false);
    tallyra::bench::TaskTimingApplication app(argc, argv);
    tallyra::FinishWebEnginePreparation();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
