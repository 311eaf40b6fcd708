#pragma once

#include "text/text.h"

namespace tallyra {

// The background-music element, with "{音乐}" where the music address goes.
Text BackgroundMusicTemplate();

// The Wangwang online-status button on `statusHost`, with "{ww}" (twice), "{风格}" and "{提示}".
Text WangwangStatusTemplate(const Text &statusHost);

// The style radio button that is selected, if any.
enum class WangwangStyle { None, First, Second };

// A generator's outcome: the snippet, or the message (GBK, title "提示") to show instead.
struct GeneratedCode
{
    Text code;
    Text message;
    bool Ok() const { return message.empty(); }
};

// Empty address: the message "音乐地址不能为空".
GeneratedCode GenerateMusicCode(const Text &musicAddress);

// Empty account: "旺旺地址不能为空"; else empty hover text: "旺旺提示不能为空".
// Without a style "{风格}" stays in the snippet.
GeneratedCode GenerateWangwangCode(
    const Text &account, const Text &hoverText, WangwangStyle style, const Text &statusHost);

} // namespace tallyra
