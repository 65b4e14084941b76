#include "extractor/unzipUnit1.h"

#include <utility>
#include <vector>

#include "archive/zip_archive.h"
#include "common/paths.h"
#include "common/texts.h"
#include "platform/platform.h"

namespace {

const char* const informationText = "selvik 1.0 : UnZip Engine \n\r\n\rSelf extracting archive";

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Tunzip_f::Tunzip_f(ui::TApplication& application, std::string programPath, ArchiveLocator locator)
    : commands(application, std::move(programPath), std::move(locator)),
      AnswerCaptions(application.AnswerCaptions),
      application_(application) {
  commands.OnOutcome = [this](const EntryOutcome& outcome) { show(outcome); };
  commands.OnProgress = [this](int percent) { ProgressBar1.Position = percent; };
  // The design texts; the language table replaces all of them but "Temp".
  // Set member by member: a whole control built and moved in costs the
  // engine a temporary and its destruction for each.
  ToolButton2.Hint = "Extract sel";
  ToolButton2.ImageIndex = 4;
  ToolButton2.Enabled = false;
  ToolButton2.OnClick = [this] { extraire1Click(); };
  ToolButton4.Hint = "Extract all";
  ToolButton4.ImageIndex = 3;
  ToolButton4.Enabled = false;
  ToolButton4.OnClick = [this] { extrairetout1Click(); };
  GroupBox2.Caption = "Dest dir";
  SpeedButton1.Hint = "dest dir";
  SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
  SpeedButton2.Caption = "Temp";
  SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
  GroupBox1.Caption = "Options";
  usedir.Caption = "path";
  usedir.Checked = true;
  Label2.Caption = "Overwrite : ";
  static const struct {
    const char* caption;
    int width;
  } columns[] = {{"File", 250}, {"Zip size", 60}, {"Size", 50}, {"Date", 100}};
  ListView1.Columns.resize(sizeof columns / sizeof columns[0]);
  for (std::size_t column = 0; column < ListView1.Columns.size(); ++column) {
    ListView1.Columns[column].Caption = columns[column].caption;
    ListView1.Columns[column].Width = columns[column].width;
  }
  ListView1.OnSelectItem = [this](std::size_t row, bool selected) {
    const ui::TListItem& item = ListView1.Item(row);
    // The size column holds the decimal digits listArchive wrote, and only
    // them: strtoull would bring a general number parser into the engine.
    std::uint64_t size = 0;
    if (item.SubItems.size() > 1) {
      for (const char digit : item.SubItems[1]) size = size * 10 + static_cast<unsigned>(digit - '0');
    }
    selectedSize_ = selected ? selectedSize_ + size : selectedSize_ - size;
    ListView1SelectItem();
  };
  ListView1.OnChange = [this](std::size_t) { ListView1Change(); };
  StatusBar1.Panels.resize(3);  // the last one 50 wide, as a new panel is
  StatusBar1.Panels[0].Width = 250;
  StatusBar1.Panels[1].Width = 130;
  extraire1.Caption = "&Extract selected";
  extraire1.OnClick = [this] { extraire1Click(); };
  extrairetout1.Caption = "E&xtract all";
  extrairetout1.OnClick = [this] { extrairetout1Click(); };
  Options1.Caption = "&Options";
  Infos1.Caption = "&Infos";
  Infos1.OnClick = [this] { Infos1Click(); };
  N1.Caption = "-";
  Exit1.Caption = "&Exit";
  Exit1.OnClick = [this] { Exit1Click(); };
}

// --- Start-up and listing --------------------------------------------------

void Tunzip_f::FormCreate() {
  // The title is the program's file name without its extension, in lower
  // case: a produced Photos2004.exe shows "photos2004".
  Caption = lowerAscii(commands.programName());
  std::string destination;
  const platform::IniFile language = commands.start(destination);
  if (!commands.Settings.title.empty()) Caption = commands.Settings.title;
  application_.Title = Caption;
  loadLanguage(language);
  if (!commands.Settings.dest.empty()) Edit2.Text = std::move(destination);
}

// A language file beside the program comes first, then the table the
// program carries, then the texts below.
void Tunzip_f::loadLanguage(const platform::IniFile& file) {
  // Each section's name, then its keys with their default texts, in the
  // order of `targets` below (common/texts.txt). One block of text rather
  // than a table of pointers: the engine would carry each pointer and a
  // relocation for it.
  const char* const table = texts::get(texts::languageDefaults);
  const std::size_t firstItem = overwrite.Items.size();
  overwrite.Items.resize(firstItem + 3);
  std::string* const targets[] = {
      &Options1.Caption, &Infos1.Caption, &Exit1.Caption, &extraire1.Caption, &extrairetout1.Caption,
      &ToolButton2.Hint, &ToolButton4.Hint, &SpeedButton1.Hint, &SpeedButton2.Hint,
      &GroupBox2.Caption, &GroupBox1.Caption, &usedir.Caption, &Label2.Caption,
      &overwrite.Items[firstItem], &overwrite.Items[firstItem + 1], &overwrite.Items[firstItem + 2],
      &ListView1.Columns[0].Caption, &ListView1.Columns[1].Caption, &ListView1.Columns[2].Caption,
      &ListView1.Columns[3].Caption, &AnswerCaptions[0], &AnswerCaptions[1], &AnswerCaptions[2],
      &AnswerCaptions[3], &AnswerCaptions[4],
  };
  std::size_t target = 0;
  for (const char* section = table; *section != '\0';) {
    const char* key = nextText(section);
    for (; *key != '\0'; key = nextText(nextText(key))) {
      if (target < sizeof targets / sizeof targets[0]) *targets[target++] = file.readString(section, key, nextText(key));
    }
    section = key + 1;
  }
  overwrite.ItemIndex = 0;
}

void Tunzip_f::FormShow() { listArchive(); }

void Tunzip_f::setStatus(const std::string& text) { commands.say(text); }

void Tunzip_f::show(const EntryOutcome& outcome) {
  StatusBar1.Panels[0].Caption = outcome.text;
  if (OnStatus) OnStatus(outcome.text, outcome.entryName);
}

void Tunzip_f::listArchive() {
  ListView1.Clear();
  selectedSize_ = 0;
  ListingTotals totals;
  const bool listed = commands.list(
      [this](const TZipItem& item) { ListView1.Add(listingRow(item, DateSeparator, TimeSeparator)); },
      totals);
  if (listed) StatusBar1.Panels[1].Caption = totalsText(totals);
}

// --- Selection -------------------------------------------------------------

void Tunzip_f::ListView1SelectItem() {
  std::string text = Strings[textSelected1];
  text += decimal(static_cast<unsigned>(ListView1.SelCount()));
  text += Strings[textSelected2];
  text += formatSize(selectedSize_);
  setStatus(text);
}

void Tunzip_f::ListView1Change() {
  ToolButton2.Enabled = ListView1.SelCount() > 0;
  ToolButton4.Enabled = ListView1.Count() > 0;
}

void Tunzip_f::PopupMenu1Popup() {
  extraire1.Enabled = ListView1.SelCount() > 0;
  extrairetout1.Enabled = ListView1.Count() > 0;
}

// --- Extraction ------------------------------------------------------------

void Tunzip_f::readRequest(ExtractionRequest& request) const {
  request.destination = Edit2.Text;
  request.withFolders = usedir.Checked;
  request.existing = overwrite.ItemIndex == 0 ? Existing::ask
                     : overwrite.ItemIndex == 2 ? Existing::keep
                                                : Existing::replace;
}

ExtractionRequest Tunzip_f::request() const {
  ExtractionRequest request;
  readRequest(request);
  return request;
}

void Tunzip_f::extract(std::vector<std::string> names) {
  const bool runs = names.empty() && RunAfterExtractAll && !commands.Settings.run.empty();
  // The folder shown is where the files go, and is read again between
  // entries: a folder of the program's own, when one is made.
  if (runs && !commands.prepareRunDestination(Edit2.Text)) return;
  ExtractionRequest wanted;
  readRequest(wanted);
  wanted.everyEntry = names.empty();
  wanted.names.swap(names);
  // The controls may change between two entries, through the window.
  wanted.update = [this](ExtractionRequest& current) { readRequest(current); };
  const bool complete = commands.extract(wanted);
  // The counts stand where the entries' messages were; the failed entries
  // are listed with their reasons, which the status bar has no room for.
  if (commands.Counts.archiveRead) StatusBar1.Panels[0].Caption = commands.countsText(wanted.destination);
  const std::string failures = commands.failuresText();
  if (!failures.empty()) application_.Error(failures);
  if (complete && runs) commands.runAfter(Edit2.Text);
}

void Tunzip_f::extraire1Click() {
  const int first = ListView1.Selected();
  if (first < 0) return;
  std::vector<std::string> names;
  for (std::size_t row = static_cast<std::size_t>(first); row < ListView1.Count(); ++row) {
    if (ListView1.Item(row).Selected) names.push_back(ListView1.Item(row).Caption);
  }
  extract(std::move(names));
}

void Tunzip_f::extrairetout1Click() { extract(std::vector<std::string>()); }

// --- The other commands ----------------------------------------------------

void Tunzip_f::SpeedButton1Click() {
  std::string folder;
  if (application_.ChooseFolder(Strings[textSelectFolder], folder)) Edit2.Text = folder;
}

void Tunzip_f::SpeedButton2Click() { Edit2.Text = platform::temporaryFolder(); }

void Tunzip_f::Infos1Click() { application_.Information(informationText); }

void Tunzip_f::Exit1Click() { application_.CloseMainWindow(); }
