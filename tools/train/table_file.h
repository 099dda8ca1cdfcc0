// Reading and writing the decoder's table file (silk/data/trained_tables.txt):
// '#' comments, "[name]" headers, decimal values separated by whitespace or
// commas. The build's own parser (tools/embed_tables.cpp) checks the schema;
// this one only keeps the tables in order for the trainer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavimo_tables {

struct TableSet {
  std::vector<std::pair<std::string, std::vector<int>>> tables;  // in file order

  std::vector<int>& operator[](const std::string& name);  // throws if absent
  const std::vector<int>& operator[](const std::string& name) const;
};

// Throws std::runtime_error on a missing file or a malformed line.
TableSet ReadTableFile(const std::string& path);

// Writes `header` (comment lines, each starting with '#'), then every table
// with its one-line description and one row per line.
void WriteTableFile(const std::string& path, const std::string& header, const TableSet& set);

}  // namespace tavimo_tables
