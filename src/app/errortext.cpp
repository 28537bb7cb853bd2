/*
 * Turns a result code into the texts of an error box. The thousands of the code pick an entry of
 * the group table and the remainder below 1000 an entry of the detail table. Each match is then
 * looked up in the text catalogue. UpdateErrorPrompt puts the status text above both.
 */
#include "app/errortext.h"

#include <utility>

#include "app/texts.h"

namespace ve2 {
namespace {

// Keyed by code / 1000: for example, 33150 gives 33, the data-flash group.
constexpr std::pair<int, Tx> kGroups[] = {
    {1, Tx::GroupFlashDataLoad},  {2, Tx::GroupFlashWrite},        {3, Tx::GroupEnterBootLoader},
    {4, Tx::GroupExitBootLoader}, {5, Tx::GroupPrepareBootLoader}, {6, Tx::GroupSerialNo},
    {7, Tx::GroupLoadData},       {8, Tx::GroupSpuBootMode},       {20, Tx::GroupOpenComPort},
    {21, Tx::GroupReadSerialNumber}, {22, Tx::GroupReadSo},        {23, Tx::GroupWriteSo},
    {24, Tx::GroupOpenZru},       {31, Tx::GroupUpdateKpu},        {32, Tx::GroupUpdateSpu},
    {33, Tx::GroupUpdateFlash},
};

// Keyed by code % 1000: for example, 33150 gives 150, the file-not-opened detail.
constexpr std::pair<int, Tx> kDetails[] = {
    {20, Tx::DetailUpdateFileWrong},     {30, Tx::DetailBlockError},      {40, Tx::DetailPortNotOpened},
    {101, Tx::DetailNotPutOut},          {102, Tx::DetailNoAnswer},       {103, Tx::DetailNotSent},
    {104, Tx::DetailComPort1Or2},        {105, Tx::DetailBootLoaderNotStarted},
    {106, Tx::DetailNotAcknowledged},    {120, Tx::DetailLackFail},       {121, Tx::DetailSoWrittenWrong},
    {150, Tx::DetailFileNotOpened},      {201, Tx::DetailSpuNotStarting}, {202, Tx::DetailKpuNotStarting},
    {501, Tx::DetailUpdateImpossible},   {502, Tx::DetailNoSpuFile},      {999, Tx::DetailActivityNotEnded},
};

template <size_t N>
std::string_view Lookup(const std::pair<int, Tx> (&table)[N], int key) {
  // A linear search in which the first equal key wins.
  for (const auto& [k, text] : table)
    if (k == key) return T(text);
  // An unknown key gives an empty view, so its line of the prompt stays empty.
  return {};
}

}  // namespace

// Integer division truncates towards zero, so a negative code finds no entry.
std::string_view ErrorGroupText(int32_t code) { return Lookup(kGroups, code / 1000); }
std::string_view ErrorDetailText(int32_t code) { return Lookup(kDetails, code % 1000); }

std::string UpdateErrorPrompt(std::string_view StatusText, int32_t code) {
  std::string prompt(StatusText);
  // The separators are added even for empty texts, so the prompt always has three lines.
  prompt += '\r';
  prompt += ErrorGroupText(code);
  prompt += '\r';
  prompt += ErrorDetailText(code);
  return prompt;
}

}  // namespace ve2
