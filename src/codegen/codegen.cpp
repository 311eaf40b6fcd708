#include "codegen/codegen.h"

namespace tallyra {

namespace {

// "{音乐}"
const Text kMusicPlaceholder = "{\xD2\xF4\xC0\xD6}";
const Text kAccountPlaceholder = "{ww}";
// "{提示}"
const Text kHoverPlaceholder = "{\xCC\xE1\xCA\xBE}";
// "{风格}"
const Text kStylePlaceholder = "{\xB7\xE7\xB8\xF1}";

GeneratedCode Message(Text message)
{
    return {{}, std::move(message)};
}

} // namespace

Text BackgroundMusicTemplate()
{
    return "<bgsound balance=\"0\" src=\"" + kMusicPlaceholder
        + "\" volume=\"0\" loop=\"infinite\"></bgsound>";
}

Text WangwangStatusTemplate(const Text &statusHost)
{
    return "<a target=\"_blank\" href=\"http://" + statusHost
        + "/msg.aw?v=2&uid={ww}&site=cntaobao&s=1&charset=utf-8\" ><img border=\"0\" "
          "src=\"http://"
        + statusHost + "/online.aw?v=2&uid={ww}&site=cntaobao&s=" + kStylePlaceholder
        + "&charset=utf-8\" alt=\"" + kHoverPlaceholder + "\" /></a>";
}

GeneratedCode GenerateMusicCode(const Text &musicAddress)
{
    if (musicAddress.empty())
        return Message(
            "\xD2\xF4\xC0\xD6\xB5\xD8\xD6\xB7\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"); // 音乐地址不能为空
    return {TextReplace(BackgroundMusicTemplate(), kMusicPlaceholder, musicAddress), {}};
}

GeneratedCode GenerateWangwangCode(
    const Text &account, const Text &hoverText, WangwangStyle style, const Text &statusHost)
{
    if (account.empty())
        return Message(
            "\xCD\xFA\xCD\xFA\xB5\xD8\xD6\xB7\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"); // 旺旺地址不能为空
    if (hoverText.empty())
        return Message(
            "\xCD\xFA\xCD\xFA\xCC\xE1\xCA\xBE\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5"); // 旺旺提示不能为空

    // Each step works on the whole text so far, so placeholders typed into a value are
    // filled by the later steps.
    Text code = TextReplace(WangwangStatusTemplate(statusHost), kAccountPlaceholder, account);
    code = TextReplace(code, kHoverPlaceholder, hoverText);
    if (style == WangwangStyle::First)
        code = TextReplace(code, kStylePlaceholder, "1");
    if (style == WangwangStyle::Second)
        code = TextReplace(code, kStylePlaceholder, "2");
    return {std::move(code), {}};
}

} // namespace tallyra
