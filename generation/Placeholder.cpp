// Folder placeholder until its first source lands.
