// Measuring how deeply XML text nests before it is parsed.
#include <gtest/gtest.h>

#include <string>

#include "base/veldspire_xml_nesting.h"

using namespace VeldspireCore;

TEST(XmlNestingTest, CountsOnlyElementsThatOpenALevel) {
  struct Case {
    std::string text;
    bool deeperThanTwo;
  };
  const Case cases[] = {
      {"<a><b></b><c/></a>", false},
      {"<a><b><c></c></b></a>", true},
      {"<a><b><c/></b></a>", false},
      {"<?xml version='1.0'?><!DOCTYPE a [<!ELEMENT a ANY>]><a><!-- <b><c><d> --><b/></a>", false},
      {"<a><![CDATA[<b><c><d>]]></a>", false},
      {"<a x='<b>' y=\"/>\"><b z='>'><c></c></b></a>", true},
      {"<a x='/'><b/></a>", false},
      {"<a></a><b></b><c></c><d></d>", false},
      // Text that ends inside a tag or a quoted value is measured as far as
      // it goes.
      {"<a><b><c x='", false},
      {"<a><b><c", true},
      {"</a></b><a><b>", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XmlNestsDeeperThan(c.text.data(), c.text.data() + c.text.size(), 2), c.deeperThanTwo) << c.text;
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "<a>";
  EXPECT_TRUE(XmlNestsDeeperThan(deep.data(), deep.data() + deep.size(), 1000));
  EXPECT_FALSE(XmlNestsDeeperThan(deep.data(), deep.data() + 3000, 1000));
}
