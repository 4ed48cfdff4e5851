import { cleanup } from '@testing-library/preact';
import { options } from 'preact';
import { afterEach } from 'vitest';

// Preact runs effects after the next frame, falling back to a 35 ms timer that calls
// cancelAnimationFrame. On a busy machine that timer can fire after the test file's DOM is torn
// down, where cancelAnimationFrame no longer exists, and the run reports an uncaught error. A plain
// zero-delay timer runs the same effects without touching frame functions, and the drain below lets
// it fire while the DOM is still there.
options.requestAnimationFrame = (flush: () => void) => {
  setTimeout(flush, 0);
};

afterEach(async () => {
  cleanup();
  await new Promise((resolve) => setTimeout(resolve, 0));
});
