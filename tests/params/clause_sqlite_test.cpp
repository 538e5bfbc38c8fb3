// The filter clause checked against SQLite: seeded random sequences of value writes, blank
// values, default writes, clauses rewritten by the caller and edit cycles, over values made
// of SQL's own punctuation. After every step SQLite must prepare the clause as one statement
// and select exactly the rows whose columns equal the current values of the parameters that
// filter (and the caller's own conditions).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "qor/core/value/ValueOps.h"
#include "qor/params/QorParametro.h"
#include "qor/params/QorParametros.h"

#include "clause_model.h"

using namespace qor;

namespace {

enum class Form { kQuoted, kBare };

struct Column {
  const char16_t* name;
  const char16_t* type;
  Form form;
};

// One parameter per column; pz is the caller's own column.
const Column kColumns[] = {
    {u"pa", u"TEXTO", Form::kQuoted},   {u"pb", u"TEXTO", Form::kQuoted},  // pb: the caller's "
    {u"pf", u"TEXTOSL", Form::kQuoted},                                    // pf: a separator SQL does not know
    {u"pg", u"FECHA", Form::kQuoted},   {u"pc", u"", Form::kBare},         // pc: untyped, no separator
    {u"pd", u"NUMERO", Form::kBare},    {u"pe", u"LOGICO", Form::kBare},
};
constexpr size_t kParams = std::size(kColumns);

const char16_t* const kTokens[] = {
    u"'",  u"''", u"\"",         u"#",  u"(", u")", u" ",    u"=",   u" OR ", u" AND ", u"1=1", u"--", u";",
    u"/*", u"x",  u"(pa = 'x')", u"\\", u"ñ", u"%", u"&H1F", u"1,5", u"1d3",  u"1.000", u"-",   u"0",  u"BETWEEN",
};
const char16_t* const kOddSeparators[] = {u"''", u" ", u"[", u"x", u"\"\"", u"##"};

class Sqlite {
 public:
  Sqlite() {
    sqlite3_open(":memory:", &db_);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);  // "…" is a text where no column has that name
    Exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, pa TEXT, pb TEXT, pf TEXT, pg TEXT, pc REAL, pd REAL, pe REAL, pz "
        "INTEGER)");
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert_, nullptr);
  }
  ~Sqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  void Exec(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  struct Row {
    std::string text[4];
    double number[3];
    std::string bare_text[3];  // a bare column's value that is no number, which stands quoted
    int pz;
  };
  void Insert(int id, const Row& r) {
    sqlite3_reset(insert_);
    sqlite3_bind_int(insert_, 1, id);
    for (int i = 0; i < 4; ++i) sqlite3_bind_text(insert_, 2 + i, r.text[i].c_str(), -1, SQLITE_TRANSIENT);
    for (int i = 0; i < 3; ++i) {
      if (r.bare_text[i].empty()) {
        sqlite3_bind_double(insert_, 6 + i, r.number[i]);
      } else {
        sqlite3_bind_text(insert_, 6 + i, r.bare_text[i].c_str(), -1, SQLITE_TRANSIENT);
      }
    }
    sqlite3_bind_int(insert_, 9, r.pz);
    ASSERT_EQ(sqlite3_step(insert_), SQLITE_DONE);
  }
  /// The ids the clause selects; an error text when SQLite rejects it or finds more than one statement.
  std::string Select(const std::string& clause, std::vector<int>& ids) {
    std::string sql = "SELECT id FROM t";
    if (clause.find_first_not_of(" \t\r\n") != std::string::npos)
      sql += " WHERE " + clause;  // a blank clause filters nothing
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, &tail) != SQLITE_OK) return sqlite3_errmsg(db_);
    std::string rest = tail ? tail : "";
    if (rest.find_first_not_of(" \t\r\n") != std::string::npos) {
      sqlite3_finalize(stmt);
      return "more than one statement: " + rest;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    return {};
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

class ClauseOracle {
 public:
  explicit ClauseOracle(std::mt19937& rng) : model_(rng, set_, Parameters()) {
    params_[1]->Separador = u"\"";
    params_[2]->Separador = kOddSeparators[Pick(std::size(kOddSeparators))];
  }

  // One random step; false (with the log) when the clause means something else than it should.
  bool Step(std::string& log) {
    const size_t which = Pick(kParams);
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        model_.Write(which, RandomValue(which), false, log);
        break;
      case 4:
        model_.Write(which, RandomValue(which), true, log);
        break;
      case 5:
        model_.Rewrite(log);
        break;
      default:
        model_.Cycle(log);
        break;
    }
    return Check(log);
  }

 private:
  std::vector<std::shared_ptr<QorParametro>> Parameters() {
    for (size_t i = 0; i < kParams; ++i) params_[i] = set_->Add(kColumns[i].name, kColumns[i].type);
    return {std::begin(params_), std::end(params_)};
  }

  size_t Pick(size_t n) { return model_.Pick(n); }

  Variant RandomValue(size_t which) {
    const Column& c = kColumns[which];
    switch (Pick(8)) {
      case 0:
        return Variant(Pick(2) ? u"" : u"   ");
      case 1:
        if (c.form == Form::kBare) return Variant(static_cast<int16_t>(static_cast<int>(Pick(5)) - 2));
        break;
      case 2:
        if (c.form == Form::kBare) return Variant(Pick(2) == 1);
        break;
      case 3:
        if (c.form == Form::kBare) return Variant(Pick(3) * 0.75);
        break;
      case 4:
        if (std::u16string_view(c.type) == u"FECHA") return Variant(Pick(2) ? u"22/12/2026" : u"1/2/2026");
        if (std::u16string_view(c.type) == u"LOGICO") return Variant(Pick(2) ? u"Verdadero" : u"0");
        break;
      default:
        break;
    }
    Text text;
    for (size_t n = 1 + Pick(4); n > 0; --n) text += kTokens[Pick(std::size(kTokens))];
    return Variant(text);
  }

  // The row the current values select, with pz 1.
  Sqlite::Row Target() {
    Sqlite::Row row{};
    size_t t = 0, n = 0;
    for (size_t i = 0; i < kParams; ++i) {
      const Variant& v = params_[i]->Valor();
      if (kColumns[i].form == Form::kQuoted) {
        row.text[t++] = model_.Filters(i) ? ToUtf8(TextForm(v)) : "no filtra";
      } else {
        const bool number = v.Kind() == VarKind::Boolean || IsNumeric(v);
        row.number[n] = model_.Filters(i) && number ? ToDouble(v) : 12345.0;
        if (model_.Filters(i) && !number) row.bare_text[n] = ToUtf8(TextForm(v));
        ++n;
      }
    }
    row.pz = 1;
    return row;
  }

  bool Check(std::string& log) {
    const std::string clause = ToUtf8(set_->CLAUSULA());
    db_.Exec("DELETE FROM t");
    // Row 0 holds the current values; row 1 + i differs from it in parameter i's column
    // only; the last two differ in the caller's column.
    const Sqlite::Row target = Target();
    std::vector<bool> expected;
    db_.Insert(0, target);
    expected.push_back(true);
    size_t t = 0, n = 0;
    for (size_t i = 0; i < kParams; ++i) {
      Sqlite::Row other = target;
      if (kColumns[i].form == Form::kQuoted) {
        other.text[t++] += "~";
      } else {
        other.number[n] += 1 + std::fabs(other.number[n]);  // differs at any magnitude
        if (!other.bare_text[n].empty()) other.bare_text[n] += "~";
        ++n;
      }
      db_.Insert(static_cast<int>(1 + i), other);
      expected.push_back(!model_.Filters(i));
    }
    for (int pz : {2, 3}) {
      Sqlite::Row other = target;
      other.pz = pz;
      db_.Insert(static_cast<int>(expected.size()), other);
      expected.push_back(model_.CallerSelects(pz));
    }
    std::vector<int> ids;
    const std::string error = db_.Select(clause, ids);
    std::vector<bool> got(expected.size(), false);
    for (int id : ids) got[static_cast<size_t>(id)] = true;
    if (error.empty() && got == expected) return true;
    std::ostringstream out;
    out << log << "clause: [" << clause << "]\n"
        << (error.empty() ? "" : "SQLite: " + error + "\n") << "expected rows:";
    for (size_t i = 0; i < expected.size(); ++i) out << (expected[i] ? " " + std::to_string(i) : "");
    out << "\nselected rows:";
    for (int id : ids) out << " " << id;
    log = out.str();
    return false;
  }

  Sqlite db_;
  std::shared_ptr<QorParametros> set_ = std::make_shared<QorParametros>();
  std::shared_ptr<QorParametro> params_[kParams];
  qor::test::ClauseModel model_;
};

TEST(ClauseAgainstSqlite, RandomSequencesSelectExactlyTheCurrentValues) {
  std::mt19937 rng(20261224);
  for (int sequence = 0; sequence < 3000; ++sequence) {
    ClauseOracle oracle(rng);
    std::string log;
    for (int step = 0; step < 16; ++step) {
      ASSERT_TRUE(oracle.Step(log)) << "sequence " << sequence << ", step " << step << ":\n" << log;
    }
  }
}

}  // namespace
