/*
 * The parsed code command: which snippet to make and its UTF-8 inputs. The inputs of the other
 * kind stay empty. Also declares the parser that fills it.
 */
#pragma once

#include "cli/args/option_table.h"
#include "cli/args/scanner.h"

#include <string>
#include <vector>

namespace tallyra::cli {

struct CodeOptions
{
    enum class Kind { Music, Wangwang };
    Kind kind = Kind::Music;
    std::string musicAddress; // UTF-8
    std::string account;
    std::string hoverText;
    int style = 1;
};

const CommandInfo &CodeCommandInfo();

// `args` follow the word "code".
Parsed<CodeOptions> ParseCodeArguments(const std::vector<std::string> &args);

} // namespace tallyra::cli
