#include "files/CryptedIniFile.h"

#include "files/CryptedStringList.h"

#include <utility>

TCryptedIniFile::TCryptedIniFile(std::filesystem::path file, std::uint8_t key) : file_(std::move(file)), key_(key) { }

void TCryptedIniFile::Load()
{
    TCryptedStringList list;
    list.LoadFromFile(file_, key_);
    document_ = TIniDocument::FromLines(std::move(list.Lines));
}

void TCryptedIniFile::UpdateFile()
{
    TCryptedStringList list;
    list.Lines = document_.Lines();
    list.SaveToFile(file_, key_);
}
