// A translation unit for the template probes: they are generated, not built.
