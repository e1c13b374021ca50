// Sequencer against a reference player.
