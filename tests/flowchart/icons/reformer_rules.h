// A rule file of the icon tests' own, installed as the reformer's rules for
// the life of the object, so that icons give their C text through the real
// reformer: names as the compiler writes them, bracketed operators, calls
// with their arguments joined by commas and assignments without a ";".
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/text/convert.h"
#include "expression/reformer/rule_loader.h"
#include "support/scoped_install.h"

namespace runtest {

class ReformerRules {
 public:
  ReformerRules()
      : m_dir(std::filesystem::temp_directory_path() /
              ("bvicons_" + std::to_string(::getpid()) + "_" + std::to_string(NextId()))) {
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "icons.xml") << R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="glhs" args="1" types="**" only="%opn0"/>
  <rule name="=" args="2" types="***" only="%opn0 = %opn1"/>
  <rule name="+" args="2" types="***" only="(%opn0 + %opn1)"/>
  <rule name="-" args="2" types="***" only="(%opn0 - %opn1)"/>
  <rule name="&gt;" args="2" types="***" only="(%opn0 &gt; %opn1)"/>
  <rule name="&lt;" args="2" types="***" only="(%opn0 &lt; %opn1)"/>
  <rule name="&amp;&amp;" args="2" types="***" only="(%opn0 &amp;&amp; %opn1)"/>
  <rule name="fa" args="1" types="**" only="%opn0"/>
  <rule name="f," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="f()" args="2" types="***" only="%opn0(%opn1)"/>
  <rule name="ma" args="1" types="**" only="%opn0"/>
  <rule name="m," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="m()" args="2" types="***" only="%opn0(%opn1)"/>
</reformer>)~";
    bve::SetReformerRuleFolder(Utf8ToUtf16(m_dir.string()));
  }
  ~ReformerRules() {
    m_generator.reset();
    FreeReformerRules();
    bve::SetReformerRuleFolder(L"");
    std::filesystem::remove_all(m_dir);
  }
  ReformerRules(const ReformerRules&) = delete;
  ReformerRules& operator=(const ReformerRules&) = delete;

 private:
  static int NextId() {
    static std::atomic<int> id{0};
    return ++id;
  }
  struct Generator : bve::CodeGeneratorSource {
    bool GetGeneratorFile(std::wstring& out) override {
      out = L"icons.xml";
      return true;
    }
  };
  std::filesystem::path m_dir;
  std::optional<testsupport::ScopedInstall> m_generator{std::in_place, &bve::SetCodeGeneratorSource,
                                                        std::make_shared<Generator>()};
};

}  // namespace runtest
