// A console for the settings dialogue in tests: the answers come from a
// text, the prompts and screens are collected.
#pragma once

#include <cstdio>
#include <string>

#include "app/settings.h"

namespace dendrix::testing {

class ScriptedConsole {
 public:
  explicit ScriptedConsole(const std::string& answers) {
    in_ = std::tmpfile();
    out_ = std::tmpfile();
    std::fwrite(answers.data(), 1, answers.size(), in_);
    std::rewind(in_);
    setConsole(in_, out_);
  }
  ~ScriptedConsole() {
    setConsole(nullptr, nullptr);
    std::fclose(in_);
    std::fclose(out_);
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  // Everything written to the console so far.
  std::string output() {
    std::fflush(out_);
    long size = std::ftell(out_);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(out_);
    std::size_t got = std::fread(text.data(), 1, text.size(), out_);
    text.resize(got);
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

  // The answers not read yet.
  std::string unread() {
    std::string rest;
    int c = 0;
    while ((c = std::fgetc(in_)) != EOF) rest.push_back(static_cast<char>(c));
    return rest;
  }

 private:
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// Occurrences of `needle` in `text`.
inline int countOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace dendrix::testing
