"""Checks a report page: every element closed in order, nothing that runs or loads.

Usage: check_html.py FILE. Prints each problem and exits 1 when there is one."""

import re
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "hr", "img", "input", "link", "col", "wbr", "source", "area", "base"}
# Elements that run something or fetch something by their nature.
FORBIDDEN = {"script", "iframe", "frame", "object", "embed", "img", "link", "base", "form",
             "audio", "video", "source", "image", "use", "foreignobject", "animate", "set"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.problems = []
        self.in_style = False

    def problem(self, text):
        line, col = self.getpos()
        self.problems.append(f"{line}:{col}: {text}")

    def attributes(self, tag, attrs):
        if tag in FORBIDDEN:
            self.problem(f"<{tag}> is not allowed")
        for name, value in attrs:
            value = value or ""
            if name.startswith("on"):
                self.problem(f"event handler {name} on <{tag}>")
            if name == "href":
                if tag != "a" or not re.match(r"https?://", value, re.I):
                    self.problem(f"link to {value!r} on <{tag}>")
            elif name in ("src", "srcset", "xlink:href", "action", "formaction", "background",
                          "poster", "data", "xmlns"):
                self.problem(f"{name}={value!r} on <{tag}>")
            elif "://" in value or re.search(r"javascript:|url\(", value, re.I):
                self.problem(f"address in {name}={value!r} on <{tag}>")
            if name == "http-equiv" and value.lower() == "refresh":
                self.problem("meta refresh")

    def handle_starttag(self, tag, attrs):
        self.attributes(tag, attrs)
        if tag not in VOID:
            self.stack.append((tag, self.getpos()))
        self.in_style = tag == "style"

    def handle_startendtag(self, tag, attrs):
        self.attributes(tag, attrs)

    def handle_endtag(self, tag):
        self.in_style = False
        if tag in VOID:
            return
        if not self.stack:
            self.problem(f"</{tag}> closes nothing")
            return
        open_tag, where = self.stack.pop()
        if open_tag != tag:
            self.problem(f"</{tag}> closes <{open_tag}> opened at {where[0]}:{where[1]}")

    def handle_data(self, data):
        if self.in_style and re.search(r"url\(|@import|expression\(", data, re.I):
            self.problem("the style sheet loads something")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:  # not UTF-8: an exception, a failure
        text = f.read()
    if not text.startswith("<!DOCTYPE html>"):
        print("no <!DOCTYPE html> at the start")
        return 1
    checker = Checker()
    checker.feed(text)
    checker.close()
    for tag, where in checker.stack:
        checker.problems.append(f"<{tag}> opened at {where[0]}:{where[1]} is never closed")
    for p in checker.problems:
        print(p)
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
