// The sizes a map about to be shown still needs, shared out between the title workers and the page
// as they go: the titles handed over while the map is read, and the topics two or more levels down
// that show more than their title, wait in a queue; each worker is handed a piece whenever it has
// fewer than a few waiting, and the page takes pieces from the other end once it has done its own
// part of the open (finding the shown topics, measuring the root and the main topics), or at once
// where no worker measures. Whoever is free measures the next piece, so the workers and the page
// finish together however busy either is, where parts fixed in advance left one of them waiting for
// the other: the page, which has the rest of the open to do, used to finish last.
import { runInSlices } from '../../platform/slices';
import type { Topic } from '../model';
import type { PageMeasurer } from './topicMeasure';

/** Titles handed to a worker at once at most: the page clones them in well under a millisecond. */
const WORKER_PIECE = 512;
/**
 * Titles handed to a worker at once at least. Pieces shrink as the queue empties, so that no one
 * is left measuring a large piece after the others are done.
 */
const LEAST_PIECE = 64;
/** Topics that show more than a title handed to a worker at once: each costs a few titles. */
const TOPIC_PIECE = 128;
/**
 * Pieces each worker has waiting at most: enough to keep it busy while its answers wait for the
 * page's turn, which a busy page gives them late.
 */
const PIECES_PER_WORKER = 8;
/** Titles or topics the page measures between two chances to yield. */
const PAGE_PIECE = 128;
/** The level both are shown at: two or more below the root. */
const LEVEL = 2;

/** A queue that hands out from its head and its end. */
class Queue<T> {
  private readonly items: T[] = [];
  private head = 0;

  get size(): number {
    return this.items.length - this.head;
  }

  add(items: readonly T[]): void {
    for (let i = 0; i < items.length; i++) this.items.push(items[i]!);
  }

  fromHead(n: number): T[] {
    const out = this.items.slice(this.head, this.head + n);
    this.head += out.length;
    this.compact();
    return out;
  }

  fromEnd(n: number): T[] {
    const out = this.items.splice(Math.max(this.head, this.items.length - n));
    this.compact();
    return out;
  }

  /** Lets go of what was handed out. */
  private compact(): void {
    if (this.head === this.items.length) {
      this.items.length = 0;
      this.head = 0;
    }
  }
}

export class TitleShare {
  private readonly titles = new Queue<string>();
  private readonly topics = new Queue<Topic>();
  private inFlight = 0;
  /** Set once a worker could not measure: the page measures everything after. */
  private broken = false;
  /** The page's measuring, while it runs. */
  private helping: Promise<void> | null = null;
  /** Called at every answer of a worker. */
  private answered: (() => void)[] = [];

  /** `current` turns false once the sizes are forgotten: what is left is not wanted any more. */
  constructor(
    private readonly measurer: PageMeasurer,
    private readonly current: () => boolean,
  ) {}

  private get left(): number {
    return this.titles.size + this.topics.size;
  }

  /** More titles of the map being read, shown alone two or more levels below the root. */
  addTitles(titles: readonly string[]): void {
    this.titles.add(titles);
    this.handedOver();
  }

  /** Topics two or more levels below the root that show more than their title. */
  addTopics(topics: readonly Topic[]): void {
    this.topics.add(topics);
    this.handedOver();
  }

  /**
   * Resolves once everything handed over is measured (or no longer wanted); the page measures what
   * no worker has taken meanwhile.
   */
  async finish(): Promise<void> {
    for (;;) {
      if (!this.current()) return;
      if (this.left > 0) {
        await this.help();
        continue;
      }
      if (this.inFlight === 0) return;
      await new Promise<void>((resolve) => this.answered.push(resolve));
    }
  }

  private handedOver(): void {
    this.handOut();
    // Nobody else measures them.
    if (this.measurer.helpers === 0 || this.broken) void this.help();
  }

  /** Hands pieces to the workers until each has enough waiting: the topics first, each a few titles' work. */
  private handOut(): void {
    const most = PIECES_PER_WORKER * this.measurer.helpers;
    while (!this.broken && this.inFlight < most && this.left > 0 && this.current()) {
      if (this.topics.size > 0) {
        const piece = this.topics.fromHead(TOPIC_PIECE);
        this.sent(this.measurer.topicsElsewhere(piece, LEVEL), () => this.topics.add(piece));
      } else {
        const size = Math.max(LEAST_PIECE, Math.min(WORKER_PIECE, Math.ceil(this.titles.size / most)));
        const piece = this.titles.fromHead(size);
        this.sent(this.measurer.titlesElsewhere(piece, LEVEL), () => this.titles.add(piece));
      }
    }
  }

  /** Follows a piece handed to a worker; `giveBack` queues it again when the worker could not measure it. */
  private sent(answer: Promise<boolean>, giveBack: () => void): void {
    this.inFlight++;
    void answer.then((done) => {
      this.inFlight--;
      if (!done && this.current()) {
        // Measured on the page instead, and everything after.
        this.broken = true;
        giveBack();
        void this.help();
      }
      this.handOut();
      const waiters = this.answered;
      this.answered = [];
      for (const w of waiters) w();
    });
  }

  /** The page measures from the end of the queue until nothing is left. */
  private help(): Promise<void> {
    this.helping ??= runInSlices(this.pageSteps()).finally(() => {
      this.helping = null;
    });
    return this.helping;
  }

  private *pageSteps(): Generator<void, void, undefined> {
    const measurer = this.measurer;
    while (this.left > 0 && this.current()) {
      if (this.topics.size > 0) for (const t of this.topics.fromEnd(PAGE_PIECE)) measurer.size(t, LEVEL);
      else for (const t of this.titles.fromEnd(PAGE_PIECE)) measurer.titleSize(t, LEVEL);
      yield;
    }
  }
}
