// The carving engine is built here.
